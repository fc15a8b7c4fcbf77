// Banners asked for: the renderer (settings in, a banner out) and the order of the asks. The
// renderer is the one seam between the page and whatever draws: this one asks the server; one that
// draws in the page gives the same shape.
import { page } from './state.js';

// A banner: link (the canonical /b/ path to share), bmp (its BMP's), src (what an <img> shows:
// here the link itself), width, height, bytes (the PNG's length), covered (tags whose icon covers a
// letter), spaces (tag -> the spaces after it its icon needs). A refusal: {problem: {status, key, message, busy}}. A server out of reach throws.
export const serverRenderer = {
  // smallest: the smallest PNG the server makes (effort=max), slower to make than the quick one.
  async render(query, scale, smallest) {
    if (scale > 1) query += (query ? '&' : '') + 'scale=' + scale;
    if (smallest) query += (query ? '&' : '') + 'effort=max';
    const response = await fetch('/api/banner?' + query);
    const answer = await response.json().catch(() => null);
    if (response.ok && answer && typeof answer.link === 'string')
      return { link: answer.link, bmp: answer.bmp, src: answer.link, width: answer.width, height: answer.height,
        bytes: answer.bytes, covered: answer.covered || [], spaces: answer.spaces || {} };
    const key = response.status === 414 ? 'text' : answer && answer.key;
    const busy = response.status === 503 || response.status === 502 || response.status === 504;
    return { problem: { status: response.status, key, message: refusalWords(response, answer), busy } };
  },
  // A small banner of the query beside the preview (a tag's icon, a set's picture): {address} an
  // <img> shows, '' where there is no server to ask (a static host, until the page draws itself).
  smallBanner(query) {
    return { address: page.options && page.options.staticSite ? '' : '/banner.png?' + query };
  },
};

function refusalWords(response, answer) {
  if (response.status === 414) {
    return 'The text is too long for the page to send (8 KiB, about 900 characters outside ASCII); ' +
      'a /b/ link, as sigbar-render --url makes, holds 2 000: make it shorter here.';
  }
  if (answer && answer.message) return answer.message;
  if (response.ok) return 'The server gave no banner.';
  return 'The server answered ' + response.status + (response.statusText ? ' ' + response.statusText : '') + '.';
}

// The renderer every ask goes to; the images beside the preview are drawn again when it changes.
let renderer = serverRenderer;
export function useRenderer(other) {
  renderer = other;
  document.dispatchEvent(new Event(RendererChanged));
}
export const RendererChanged = 'sigbar-renderer-changed';

// {address} or, from a renderer that draws in the page, {pixels} (an ImageData).
export function smallBanner(query) {
  return renderer.smallBanner(query);
}

// The @2x (or @3x) banner of a 1x link: the same settings at that scale.
export function scaledLink(link, scale) {
  return link.replace(/\.png(?=$|\?)/, '@' + scale + 'x.png');
}

// --- The order of the asks -----------------------------------------------------------------------

// At most one ask in flight. A change while one is in flight waits, and only the newest then goes;
// two asks are at least a frame apart, so a slider's drag sends at most one a frame. An ask the
// server could not take (out of reach, busy) goes again by itself, each time later, up to
// RetryLongest apart, until it is answered or a newer one replaces it.
export const RetryFirst = 500, RetryLongest = 4000;
const asks = {
  newest: 0,        // sequence number of the newest ask made
  waiting: null,    // the newest ask not yet sent: {sequence, query, scales}
  inFlight: false,
  lastSent: -Infinity,
  retryIn: 0,       // ms before the next try of a failed ask; 0 while none failed
  retryTimer: 0,
  frameWait: false,
  listener: null,   // {answered(ask, answers), failed(ask, error, retryIn), sent(ask)}
};

export function listenToAsks(listener) {
  asks.listener = listener;
}

export function isNewest(sequence) {
  return sequence === asks.newest;
}

// The ask's sequence number; its answers come to the listener (every answer, in order: the
// listener keeps the newest). smallest: asked of the renderer as its smallest file.
export function askBanners(query, scales, smallest = false) {
  asks.waiting = { sequence: ++asks.newest, query, scales, smallest };
  if (asks.retryTimer) {
    // A change is a sign of life: try the newest now rather than at the end of the back-off.
    clearTimeout(asks.retryTimer);
    asks.retryTimer = 0;
  }
  sendWaiting();
  return asks.newest;
}

function sendWaiting() {
  if (asks.inFlight || !asks.waiting || asks.retryTimer || asks.frameWait) return;
  if (performance.now() - asks.lastSent < 16) {
    asks.frameWait = true;
    requestAnimationFrame(() => {
      asks.frameWait = false;
      asks.lastSent = -Infinity;
      sendWaiting();
    });
    return;
  }
  const ask = asks.waiting;
  asks.waiting = null;
  asks.inFlight = true;
  asks.lastSent = performance.now();
  if (asks.listener) asks.listener.sent(ask);
  Promise.all(ask.scales.map((scale) => renderer.render(ask.query, scale, ask.smallest))).then((answers) => {
    asks.inFlight = false;
    const busy = answers.some((answer) => answer.problem && answer.problem.busy);
    if (busy) return retryLater(ask, new Error(answers.find((answer) => answer.problem).problem.message));
    asks.retryIn = 0;
    asks.listener.answered(ask, answers);
    sendWaiting();
  }, (error) => {
    asks.inFlight = false;
    retryLater(ask, error);
  });
}

function retryLater(ask, error) {
  asks.retryIn = asks.retryIn ? Math.min(asks.retryIn * 2, RetryLongest) : RetryFirst;
  if (!asks.waiting) asks.waiting = ask;
  asks.listener.failed(ask, error, asks.retryIn);
  asks.retryTimer = setTimeout(() => {
    asks.retryTimer = 0;
    sendWaiting();
  }, asks.retryIn);
}
