// The BBS's web terminal: an 80 by 25 xterm.js terminal, as large as the
// window lets it be, on one WebSocket to /ws of the server that served the
// page. Output arrives as binary frames of UTF-8; keys leave as text frames.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  // Larger than the server's limit of 4 KiB once in UTF-8 (3 bytes for each
  // UTF-16 unit at most): a paste goes out in pieces of this many units.
  const KEYS_PER_MESSAGE = 1024;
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
  const telnet = document.getElementById('telnet');
  // The host the browser used is the one a telnet client can use too.
  telnet.textContent = 'telnet ' + location.hostname + ' ' + telnet.dataset.port;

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

  // The largest font size at which 80 by 25 cells fit the space left.
  function scaleToWindow() {
    let size = 40;
    for (; size > 6; --size) {
      terminal.options.fontSize = size;
      const fits = fit.proposeDimensions();
      if (fits && fits.cols >= COLUMNS && fits.rows >= ROWS) break;
    }
    terminal.resize(COLUMNS, ROWS);
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(scheme + '//' + location.host + '/ws');
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => { status.textContent = ''; terminal.focus(); };
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) terminal.write(new Uint8Array(event.data));
    };
    socket.onclose = () => {
      status.textContent = '(disconnected: reload the page to call again)';
      window.gunmoClosed = true;
    };
    terminal.onData((keys) => {
      if (socket.readyState !== WebSocket.OPEN) return;
      for (let at = 0; at < keys.length;) {
        let end = Math.min(at + KEYS_PER_MESSAGE, keys.length);
        // Not between the two halves of a character beyond 16 bits.
        const last = keys.charCodeAt(end - 1);
        if (end < keys.length && last >= 0xd800 && last <= 0xdbff) --end;
        socket.send(keys.slice(at, end));
        at = end;
      }
    });
  }

  async function start() {
    // Measured with the served font, not a fallback's.
    try { await document.fonts.load('16px "DejaVu Sans Mono"', '\u2588\u2550'); } catch (e) { /* the fallback */ }
    terminal.open(document.getElementById('terminal'));
    tryWebgl();
    scaleToWindow();
    let pending = 0;
    window.addEventListener('resize', () => {
      clearTimeout(pending);
      pending = setTimeout(scaleToWindow, 100);
    });
    connect();
  }

  start();
})();
