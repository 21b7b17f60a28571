// The sign-in page: the one-time code rides in the link's fragment, which
// the browser never sends to any server; it is posted once, taken out of
// the address bar and history, and the session cookie that answers it
// opens the console.
'use strict';

(function () {
  const status = document.getElementById('sign-in-status');
  const found = /^#code=([0-9a-f]{32})$/.exec(location.hash);
  // Not left in the address bar, the history or a bookmark.
  history.replaceState(null, '', '/');
  if (!found) {
    status.textContent = 'This page needs a sign-in link from gunmo-bbs console-link.';
    return;
  }
  fetch('/sign-in', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'code=' + found[1],
    credentials: 'same-origin',
  }).then(async (response) => {
    if (response.ok) {
      location.replace('/');
    } else {
      status.textContent = (await response.text()).trim();
      window.gunmoSignInRefused = true;
    }
  }, () => {
    status.textContent = 'The BBS did not answer.';
  });
})();
