"use strict";
// The web engine's calls for the page, over the module that sigbar-engine.js makes (SigbarEngine):
// fonts and pictures given as the bytes of their files, banners asked for by the server's query
// string and answered with the file's bytes and the token of its link, or the server's problem.
const SigbarWebEngine = (() => {
  function withBytes(module, bytes, call) {
    const at = module._malloc(Math.max(bytes.length, 1));
    module.HEAPU8.set(bytes, at);
    try { return call(at, bytes.length); } finally { module._free(at); }
  }

  function withText(module, text, call) {
    const size = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(size);
    module.stringToUTF8(text, at, size);
    try { return call(at); } finally { module._free(at); }
  }

  function wrap(module) {
    return {
      // false when the bytes are no font FreeType reads
      addFont(family, bytes) {
        return withText(module, family, (name) => withBytes(module, bytes, (at, size) =>
          module._sigbar_add_font(name, at, size) === 1));
      },
      // set: "" for the folder's own pictures; fileName as in the folder ("left.png", "icons/logo.png")
      addPicture(set, fileName, bytes) {
        return withText(module, set, (setName) => withText(module, fileName, (file) =>
          withBytes(module, bytes, (at, size) => module._sigbar_add_picture(setName, file, at, size) === 1)));
      },
      // format "png" or "bmp"; {bytes, token, width, height} or {problem}
      render(query, format) {
        const made = withText(module, query, (q) => withText(module, format, (f) => module._sigbar_render(q, f)));
        if (made !== 1) return { problem: module.UTF8ToString(module._sigbar_result_problem()) };
        const at = module._sigbar_result_bytes(), size = module._sigbar_result_size();
        return {
          bytes: module.HEAPU8.slice(at, at + size),
          token: module.UTF8ToString(module._sigbar_result_token()),
          width: module._sigbar_result_width(),
          height: module._sigbar_result_height(),
        };
      },
    };
  }

  // A fresh engine; a compiled WebAssembly.Module given is instantiated again instead of the file fetched.
  async function create(compiled) {
    const options = {};
    if (compiled) {
      options.instantiateWasm = (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
        return {};
      };
    }
    return wrap(await SigbarEngine(options));
  }

  return { create };
})();
