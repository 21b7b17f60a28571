// The sysop's console: one WebSocket to /ws carries everything shown here
// (bbs/console/console_channel.h says what). Every name, address and log
// line is put on the page as text (textContent), never as markup: what a
// caller typed cannot become part of the page.
'use strict';

(function () {
  const VGA = {
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
    brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
    brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const LOG_LINES = 500;
  const $ = (id) => document.getElementById(id);
  const state = { callers: [], chosen: null, nextId: 1, pending: new Map(), replies: [] };
  window.gunmoConsole = state;

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text == null ? '' : String(text);
    row.appendChild(td);
    return td;
  }

  function button(text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
  }

  function idleText(seconds) {
    if (seconds < 60) return seconds + ' s';
    if (seconds < 3600) return Math.floor(seconds / 60) + ' min';
    return Math.floor(seconds / 3600) + ' h';
  }

  // ---- the socket
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(scheme + '//' + location.host + '/ws');
  state.socket = socket;

  function ask(request) {
    const id = state.nextId++;
    request.id = id;
    socket.send(JSON.stringify(request));
    return new Promise((resolve) => state.pending.set(id, resolve));
  }

  socket.onopen = () => { $('status').textContent = ''; };
  socket.onclose = () => {
    $('status').textContent = state.signedOut
      ? '(signed out: ask for a new link with gunmo-bbs console-link)'
      : '(disconnected: reload the page)';
    state.closed = true;
  };
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const handle = handlers[message.type];
    if (handle) handle(message);
  };

  const handlers = {
    hello: (m) => { $('session').textContent = 'session ' + m.session; },
    callers: (m) => showCallers(m.callers),
    bans: (m) => showBans(m.bans),
    log: (m) => addLog(m.lines),
    recordings: (m) => showRecordings(m.recordings),
    screen: (m) => { if (state.watching === m.channel && state.terminal) state.terminal.write(m.data); },
    screen_end: (m) => {
      if (state.watching === m.channel) $('live-status').textContent = 'The live view ended: ' + m.why + '.';
    },
    reply: (m) => {
      state.replies.push(m.reply);
      const resolve = state.pending.get(m.id);
      state.pending.delete(m.id);
      if (resolve) resolve(m.reply);
    },
    signed_out: () => { state.signedOut = true; },
  };

  // ---- callers
  function showCallers(callers) {
    state.callers = callers;
    const body = $('callers').tBodies[0];
    body.replaceChildren();
    for (const caller of callers) {
      const row = document.createElement('tr');
      row.dataset.channel = caller.channel;
      if (state.chosen === caller.channel) row.className = 'chosen';
      cell(row, caller.channel);
      cell(row, caller.kind);
      cell(row, caller.address);
      cell(row, caller.name == null ? '(logging in)' : caller.name);
      cell(row, caller.where);
      cell(row, caller.since);
      cell(row, idleText(caller.idle_seconds));
      cell(row, '').appendChild(button('Open', () => choose(caller.channel)));
      body.appendChild(row);
    }
    $('no-callers').hidden = callers.length > 0;
    const chosen = callers.find((c) => c.channel === state.chosen);
    if (chosen) {
      $('caller-name').textContent = chosen.name == null ? '(logging in)' : chosen.name;
      $('ban-address').textContent = chosen.address;
    }
  }

  function liveTerminal() {
    if (state.terminal) return state.terminal;
    const terminal = new Terminal({
      cols: 80, rows: 25, fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 14,
      fontWeightBold: 'normal', drawBoldTextInBrightColors: true, customGlyphs: true,
      disableStdin: true, cursorBlink: false, scrollback: 0,
      theme: Object.assign({ background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' }, VGA),
    });
    terminal.open($('live'));
    state.terminal = terminal;
    return terminal;
  }

  async function choose(channel) {
    const caller = state.callers.find((c) => c.channel === channel);
    if (!caller) return;
    state.chosen = channel;
    state.address = caller.address;
    $('caller').hidden = false;
    $('caller-channel').textContent = String(channel);
    $('caller-name').textContent = caller.name == null ? '(logging in)' : caller.name;
    $('ban-address').textContent = caller.address;
    $('ban-confirm').hidden = true;
    $('action-status').textContent = '';
    showCallers(state.callers);
    const terminal = liveTerminal();
    terminal.reset();
    state.watching = channel;
    $('live-status').textContent = '';
    const reply = await ask({ command: 'watch', channel });
    $('live').hidden = !reply.ok;
    $('live-status').textContent = reply.ok ? 'Live, read-only.' : 'No live view: ' + reply.error;
  }

  function said(reply, done) {
    $('action-status').textContent = reply.ok ? done : 'Refused: ' + reply.error;
  }

  $('say-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = $('say-text').value;
    said(await ask({ command: 'say', channel: state.chosen, text }), 'Said.');
    $('say-text').value = '';
  });

  $('kick-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const request = { command: 'kick', channel: state.chosen };
    if ($('kick-why').value) request.why = $('kick-why').value;
    said(await ask(request), 'Kicked.');
  });

  // A ban asks first: it ends every call from the address.
  $('ban-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const length = $('ban-for').selectedOptions[0].textContent;
    const why = $('ban-why').value;
    $('ban-question').textContent = 'Ban ' + state.address + ' for ' + length +
      (why ? ' because "' + why + '"' : '') + ', and end its calls?';
    $('ban-confirm').hidden = false;
  });
  $('ban-no').addEventListener('click', () => { $('ban-confirm').hidden = true; });
  $('ban-yes').addEventListener('click', async () => {
    $('ban-confirm').hidden = true;
    const request = { command: 'ban', address: state.address };
    if ($('ban-for').value) request.for_seconds = Number($('ban-for').value);
    if ($('ban-why').value) request.why = $('ban-why').value;
    said(await ask(request), 'Banned.');
  });

  // ---- bans
  function showBans(bans) {
    const body = $('bans').tBodies[0];
    body.replaceChildren();
    for (const ban of bans) {
      const row = document.createElement('tr');
      cell(row, ban.network);
      cell(row, ban.until == null ? 'until unbanned' : ban.until);
      cell(row, ban.reason);
      cell(row, '').appendChild(button('Unban', async () => {
        said(await ask({ command: 'unban', address: ban.network }), 'Unbanned.');
      }));
      body.appendChild(row);
    }
  }

  // ---- the log
  function addLog(lines) {
    const log = $('log');
    const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    for (const line of lines) log.appendChild(document.createTextNode(line + '\n'));
    while (log.childNodes.length > LOG_LINES) log.removeChild(log.firstChild);
    if (atEnd) log.scrollTop = log.scrollHeight;
  }

  // ---- recordings
  function showRecordings(recordings) {
    const list = $('recordings');
    list.replaceChildren();
    if (recordings == null) {
      const item = document.createElement('li');
      item.textContent = 'Calls are not recorded (serve --record).';
      list.appendChild(item);
      return;
    }
    for (const recording of recordings) {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.textContent = recording.title + ' (' + recording.started + ') ';
      item.appendChild(label);
      item.appendChild(button('Play', () => play(recording)));
      item.dataset.path = recording.path;
      list.appendChild(item);
    }
  }

  function play(recording) {
    if (state.player) state.player.dispose();
    $('player').replaceChildren();
    state.player = AsciinemaPlayer.create('/recordings/' + recording.path, $('player'), {
      autoPlay: true, speed: 4, idleTimeLimit: 1, fit: 'width', terminalFontFamily: '"DejaVu Sans Mono", monospace',
    });
    state.playing = recording.path;
  }
  $('recordings-refresh').addEventListener('click', () => ask({ command: 'recordings' }));
})();
