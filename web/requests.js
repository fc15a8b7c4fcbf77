// Banners asked for: the renderer (settings in, a banner out) and the order of the asks. The
// renderer is the one seam between the page and whatever draws: this one asks the server; one that
// draws in the page gives the same shape.

// A banner: link (the canonical /b/ path to share), bmp (its BMP's), src (what an <img> shows:
// here the link itself), width, height, bytes (the PNG's length), covered (tags whose icon covers a
// letter). A refusal: {problem: {status, key, message}}. A failure to reach the server throws.
export const serverRenderer = {
  async render(query, scale, signal) {
    if (scale > 1) query += (query ? '&' : '') + 'scale=' + scale;
    const response = await fetch('/api/banner?' + query, { signal });
    const answer = await response.json().catch(() => null);
    if (response.ok && answer && typeof answer.link === 'string')
      return { link: answer.link, bmp: answer.bmp, src: answer.link, width: answer.width, height: answer.height,
        bytes: answer.bytes, covered: answer.covered || [] };
    const key = response.status === 414 ? 'text' : answer && answer.key;
    return { problem: { status: response.status, key, message: refusalWords(response, answer) } };
  },
};

function refusalWords(response, answer) {
  if (response.status === 414) return 'The text is too long for a link; make it shorter.';
  if (answer && answer.message) return answer.message;
  if (response.ok) return 'The server gave no banner.';
  return 'The server answered ' + response.status + (response.statusText ? ' ' + response.statusText : '') + '.';
}

// The renderer every ask goes to.
let renderer = serverRenderer;
export function useRenderer(other) {
  renderer = other;
}

// Asks for the banner of a query at each scale at once; the newest ask wins: an older one still in
// flight is aborted. done(sequence, answers) gets the answers in the order of the scales; failed
// (sequence, error) when the server cannot be reached.
const asks = { newest: 0, controller: null };

export function isNewest(sequence) {
  return sequence === asks.newest;
}

export async function askBanners(query, scales, done, failed) {
  const sequence = ++asks.newest;
  if (asks.controller) asks.controller.abort();
  const controller = new AbortController();
  asks.controller = controller;
  let answers;
  try {
    answers = await Promise.all(scales.map((scale) => renderer.render(query, scale, controller.signal)));
  } catch (error) {
    if (sequence === asks.newest && error.name !== 'AbortError') failed(sequence, error);
    return;
  }
  if (sequence === asks.newest) done(sequence, answers);
}
