"use strict";
// The web engine's calls for the page, over the module that sigbar-engine.js makes (SigbarEngine):
// fonts and pictures given as the bytes of their files, banners asked for by the server's query
// string and answered with the token of their link, their pixels and their file's bytes, or the
// server's problem.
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

  function problemOf(module) {
    return { problem: module.UTF8ToString(module._sigbar_result_problem()) };
  }

  function wrap(module) {
    return {
      // A font file of the server's, in the server's order; the number of faces it adds (0: no font).
      addFont(name, bytes) {
        return withText(module, name, (n) => withBytes(module, bytes, (at, size) => module._sigbar_add_font(n, at, size)));
      },
      // The server's stand-ins (fontDetails' family and drawnAs) and its last resort family.
      addStandIn(asked, drawnAs) {
        withText(module, asked, (a) => withText(module, drawnAs, (d) => module._sigbar_add_stand_in(a, d)));
      },
      setLastResort(family) { withText(module, family, (f) => module._sigbar_set_last_resort(f)); },
      // A family banners may ask for (the server's "fonts").
      offerFamily(family) { withText(module, family, (f) => module._sigbar_offer_family(f)); },
      // set: "" for the folder's own pictures; fileName as in the folder ("left.png", "icons/logo.png")
      addPicture(set, fileName, bytes) {
        return withText(module, set, (setName) => withText(module, fileName, (file) =>
          withBytes(module, bytes, (at, size) => module._sigbar_add_picture(setName, file, at, size) === 1)));
      },
      // True when the fonts of the family the query is drawn in have all of its text, so that no
      // other font file can change its banner.
      familyCovers(query) { return withText(module, query, (q) => module._sigbar_family_covers(q) === 1); },
      // The bytes of the module's memory (it grows, never shrinks).
      memoryBytes() { return module.HEAPU8.buffer.byteLength; },
      // The banner of the query (the server's, effort=max too) composed and kept for pixels() and
      // encode(): {token, width, height, covered, spaces} or {problem}.
      compose(query) {
        if (withText(module, query, (q) => module._sigbar_compose(q)) !== 1) return problemOf(module);
        const tags = JSON.parse(module.UTF8ToString(module._sigbar_result_tags()));
        return {
          covered: tags.covered,
          spaces: tags.spaces,
          token: module.UTF8ToString(module._sigbar_result_token()),
          width: module._sigbar_result_width(),
          height: module._sigbar_result_height(),
        };
      },
      // The last banner composed, as an ImageData a canvas puts at once.
      pixels() {
        const at = module._sigbar_result_pixels();
        const width = module._sigbar_result_width(), height = module._sigbar_result_height();
        return new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, width * height * 4).slice(), width, height);
      },
      // The last banner composed as a file: format "png" (at its query's effort) or "bmp"; {bytes} or {problem}.
      encode(format) {
        if (withText(module, format, (f) => module._sigbar_encode(f)) !== 1) return problemOf(module);
        const at = module._sigbar_result_bytes(), size = module._sigbar_result_size();
        return { bytes: module.HEAPU8.slice(at, at + size) };
      },
      // Both: {bytes, token, width, height, covered, spaces} or {problem}.
      render(query, format) {
        const made = this.compose(query);
        return made.problem ? made : { ...made, ...this.encode(format) };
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
