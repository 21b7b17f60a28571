// One call to the BBS, held across dropped connections. The call's socket
// is a WebSocket to /ws; when it drops without the server ending the call,
// the page dials /ws/resume and sends the call's resume code, which the
// server gave at the start of the call (and gives anew after each resume).
// The code lives in sessionStorage: a reload, or a phone that discards the
// tab, keeps it; it never goes into a cookie or the URL.
//
// From the server: binary frames are the terminal's output (UTF-8); text
// frames are JSON: {"resume": CODE, "hold": SECONDS}. A close with code
// 4301 says to take up the held call whose code just came (the caller
// logged in again as its player); 1000 or any other from 4000 up means the
// call is over; any other end of the socket is a drop, and the page dials
// again, backing off from 0.5 s to 5 s, for as long as the server said it
// holds a call.
'use strict';

(function () {
  const RESUME_KEY = 'gunmo-resume';
  const FIRST_DELAY_MS = 500;
  const LAST_DELAY_MS = 5000;
  // Dialling on a little past the hold: the server's clock started first.
  const HOLD_MARGIN_MS = 3000;
  // Larger than the server's limit of 4 KiB once in UTF-8 (3 bytes for each
  // UTF-16 unit at most): a paste goes out in pieces of this many units.
  const KEYS_PER_MESSAGE = 1024;

  function storedCode() {
    try { return sessionStorage.getItem(RESUME_KEY); } catch (e) { return null; }
  }
  function storeCode(code) {
    try {
      if (code) sessionStorage.setItem(RESUME_KEY, code); else sessionStorage.removeItem(RESUME_KEY);
    } catch (e) { /* storage refused: the call just cannot be resumed */ }
  }

  const GO_ON_THERE = 4301;

  // Whether a socket's close says the call itself is over.
  function callIsOver(event) {
    return event.code === 1000 || (event.code >= 4000 && event.code !== GO_ON_THERE);
  }

  // hooks: output(Uint8Array), state('calling'|'connected'|'reconnecting'|'ended', why)
  function startCall(hooks) {
    let socket = null;
    let ready = false;       // keys may go: the socket carries the call
    let inCall = false;      // the server has given this page a call
    let holdMs = 0;          // how long the server holds this call after a drop
    let droppedAt = 0;       // when the current drop began, 0 while connected
    let delayMs = FIRST_DELAY_MS;
    let retry = 0;

    function dial(resuming) {
      const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const opened = new WebSocket(scheme + '//' + location.host + (resuming ? '/ws/resume' : '/ws'));
      socket = opened;
      opened.binaryType = 'arraybuffer';
      opened.onopen = () => {
        if (resuming) {
          opened.send(storedCode() || '');
        } else {
          ready = true;
          hooks.state('connected');
        }
      };
      opened.onmessage = (event) => {
        if (event.data instanceof ArrayBuffer) {
          hooks.output(new Uint8Array(event.data));
          return;
        }
        let message = null;
        try { message = JSON.parse(event.data); } catch (e) { return; }
        if (message && typeof message.resume === 'string') {
          storeCode(message.resume);
          holdMs = Math.max(0, Number(message.hold) || 0) * 1000;
          inCall = true;
          droppedAt = 0;
          delayMs = FIRST_DELAY_MS;
          if (resuming && !ready) hooks.state('connected');
          ready = true;
        }
      };
      opened.onclose = (event) => {
        if (socket !== opened) return;
        socket = null;
        ready = false;
        dropped(event, resuming);
      };
    }

    function dropped(event, wasResuming) {
      if (event.code === GO_ON_THERE && storedCode()) {
        hooks.state('reconnecting');
        return dial(true);
      }
      // A page loaded with the code of a call that is gone calls anew.
      if (wasResuming && !inCall) return callAgain();
      const now = Date.now();
      if (!droppedAt) droppedAt = now;
      const held = storedCode() && holdMs > 0 && now - droppedAt < holdMs + HOLD_MARGIN_MS;
      if (callIsOver(event) || !held) {
        storeCode(null);
        inCall = false;
        hooks.state('ended', event.code === 4409 ? 'taken' : 'over');
        return;
      }
      hooks.state('reconnecting');
      retry = setTimeout(() => dial(true), delayMs);
      delayMs = Math.min(delayMs * 2, LAST_DELAY_MS);
    }

    function send(keys) {
      if (!ready || socket.readyState !== WebSocket.OPEN) return;
      for (let at = 0; at < keys.length;) {
        let end = Math.min(at + KEYS_PER_MESSAGE, keys.length);
        // Not between the two halves of a character beyond 16 bits.
        const last = keys.charCodeAt(end - 1);
        if (end < keys.length && last >= 0xd800 && last <= 0xdbff) --end;
        socket.send(keys.slice(at, end));
        at = end;
      }
    }

    // A new call, forgetting any held one.
    function callAgain() {
      clearTimeout(retry);
      storeCode(null);
      inCall = false;
      holdMs = 0;
      droppedAt = 0;
      hooks.state('calling');
      dial(false);
    }

    // A page (re)loaded during a call takes it up again.
    if (storedCode()) {
      hooks.state('reconnecting');
      dial(true);
    } else {
      hooks.state('calling');
      dial(false);
    }
    return { send, callAgain };
  }

  window.GunmoCall = { startCall };
})();
