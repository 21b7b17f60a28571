// The row of keys under the terminal on a touch screen: the keys a phone's
// keyboard lacks or hides (Esc, the arrows, Ctrl). Ctrl is held for the
// next key typed, as a sticky modifier is on a phone.
'use strict';

(function () {
  const KEYS = {
    escape: '\x1b',
    enter: '\r',
    backspace: '\x7f',
    up: '\x1b[A',
    down: '\x1b[B',
    right: '\x1b[C',
    left: '\x1b[D',
  };

  function isTouchScreen() {
    return navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches;
  }

  // Ctrl and a letter (or @ [ \ ] ^ _) as the one control character a
  // terminal sends for it; any other key goes as it is.
  function withControl(keys) {
    if (keys.length !== 1) return keys;
    const code = keys.toUpperCase().charCodeAt(0);
    return code >= 0x40 && code <= 0x5f ? String.fromCharCode(code & 0x1f) : keys;
  }

  // row: the toolbar element; terminal: the xterm.js Terminal; send(keys).
  // Returns a filter for what the terminal types, which applies a held Ctrl.
  function setUpTouchKeys(row, terminal, send) {
    if (!isTouchScreen()) return (keys) => keys;
    const ctrl = row.querySelector('[data-key="ctrl"]');
    let ctrlHeld = false;
    const holdCtrl = (held) => {
      ctrlHeld = held;
      ctrl.setAttribute('aria-pressed', held ? 'true' : 'false');
    };
    row.hidden = false;
    document.body.classList.add('touch');
    row.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-key]');
      if (!button) return;
      const key = button.dataset.key;
      if (key === 'ctrl') {
        holdCtrl(!ctrlHeld);
      } else if (KEYS[key]) {
        holdCtrl(false);
        send(KEYS[key]);
      }
      terminal.focus();  // keeps the phone's keyboard up
    });
    // A tap on the terminal brings up the phone's keyboard.
    document.getElementById('terminal').addEventListener('click', () => terminal.focus());
    return (keys) => {
      if (!ctrlHeld) return keys;
      holdCtrl(false);
      return withControl(keys);
    };
  }

  window.GunmoTouchKeys = { setUpTouchKeys, isTouchScreen };
})();
