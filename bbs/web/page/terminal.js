// The BBS's web terminal: an 80 by 25 xterm.js terminal, as large as the
// window lets it be (on a touch screen, as wide as it), on the call that
// call.js keeps up.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const SCREEN_READER_KEY = 'gunmo-screen-reader';
  const STATUS = {
    calling: '',
    connected: '',
    reconnecting: 'Reconnecting...',
    ended: 'Call ended',
  };
  const FONT = '"DejaVu Sans Mono", monospace';

  // The classic VGA palette: what a BBS's ANSI colours look like.
  const VGA = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  const status = document.getElementById('status');
  const callAgainButton = document.getElementById('call-again');
  const screenReader = document.getElementById('screen-reader');
  const telnet = document.getElementById('telnet');
  // The host the browser used is the one a telnet client can use too; an
  // IPv6 address without the URL's brackets, which telnet does not take.
  const host = location.hostname.replace(/^\[(.*)\]$/, '$1');
  telnet.textContent = 'telnet ' + host + ' ' + telnet.dataset.port;

  function remembered(key) {
    try { return localStorage.getItem(key) === '1'; } catch (e) { return false; }
  }
  function remember(key, on) {
    try { localStorage.setItem(key, on ? '1' : '0'); } catch (e) { /* not kept, still applied */ }
  }

  const terminal = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    fontFamily: FONT,
    fontSize: 16,
    fontWeight: 'normal',
    fontWeightBold: 'normal',       // bold is bright on a BBS, not heavier
    drawBoldTextInBrightColors: true,
    customGlyphs: true,             // blocks and lines drawn to fill their cells
    cursorBlink: true,
    scrollback: 500,
    screenReaderMode: remembered(SCREEN_READER_KEY),
    theme: Object.assign({ background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' }, VGA),
  });
  const fit = new FitAddon.FitAddon();
  terminal.loadAddon(fit);
  window.gunmoTerminal = terminal;
  window.gunmoRenderer = 'dom';

  // WebGL when the browser has it; on failure or a lost context xterm.js
  // goes back to its DOM renderer, which draws with the served font.
  function tryWebgl() {
    try {
      const webgl = new WebglAddon.WebglAddon();
      webgl.onContextLoss(() => {
        webgl.dispose();
        window.gunmoRenderer = 'dom';
      });
      terminal.loadAddon(webgl);
      window.gunmoRenderer = 'webgl';
    } catch (error) {
      window.gunmoRenderer = 'dom';
    }
  }

  // The largest font size at which 80 by 25 cells fit the space left; on a
  // touch screen 80 columns fit the width, and the page scrolls for rows.
  function scaleToWindow() {
    const widthOnly = document.body.classList.contains('touch');
    let size = 40;
    for (; size > 4; --size) {
      terminal.options.fontSize = size;
      const fits = fit.proposeDimensions();
      if (fits && fits.cols >= COLUMNS && (widthOnly || fits.rows >= ROWS)) break;
    }
    terminal.resize(COLUMNS, ROWS);
  }

  function showState(state) {
    status.textContent = STATUS[state];
    callAgainButton.hidden = state !== 'ended';
    window.gunmoState = state;
    if (state === 'connected') terminal.focus();
  }

  async function start() {
    // Measured with the served font, not a fallback's.
    try { await document.fonts.load('16px "DejaVu Sans Mono"', '\u2588\u2550'); } catch (e) { /* the fallback */ }
    terminal.open(document.getElementById('terminal'));
    let call = null;
    const typed = GunmoTouchKeys.setUpTouchKeys(document.getElementById('keys'), terminal,
                                                (keys) => call.send(keys));
    // A phone's WebGL draws the canvas at the wrong scale under a zoomed
    // viewport; the DOM renderer draws the few cells of 80 by 25 well.
    if (!GunmoTouchKeys.isTouchScreen()) tryWebgl();
    scaleToWindow();
    let pending = 0;
    window.addEventListener('resize', () => {
      clearTimeout(pending);
      pending = setTimeout(scaleToWindow, 100);
    });
    screenReader.checked = terminal.options.screenReaderMode;
    screenReader.addEventListener('change', () => {
      terminal.options.screenReaderMode = screenReader.checked;
      remember(SCREEN_READER_KEY, screenReader.checked);
      terminal.focus();  // back to the call
    });
    call = GunmoCall.startCall({ output: (bytes) => terminal.write(bytes), state: showState });
    terminal.onData((keys) => call.send(typed(keys)));
    callAgainButton.addEventListener('click', () => {
      terminal.reset();
      call.callAgain();
    });
  }

  start();
})();
