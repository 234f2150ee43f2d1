// What every page of the console shares: requests to the console's API, building DOM nodes from data
// (always as text, never as markup), the navigation, messages and the live event streams.
//
// The pages hold no token: the console's cookie carries it, and every request goes to the console's
// own origin through relative URLs, so the pages work the same behind a TLS proxy.
'use strict';

const LC = (() => {
  // Builds an element; attrs may hold 'class', 'text', event handlers ('on' + name) and attributes.
  // Children are nodes or strings; a string becomes a text node, so data never becomes markup.
  function el(tag, attrs, ...children) {
    const svg = tag.startsWith('svg:');
    const node = svg ? document.createElementNS('http://www.w3.org/2000/svg', tag.slice(4))
                     : document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'text') node.textContent = value;
      else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
      else if (key === 'class' && !svg) node.className = value;
      else node.setAttribute(key, value === true ? '' : String(value));
    }
    for (const child of children.flat()) {
      if (child === undefined || child === null || child === false) continue;
      node.append(typeof child === 'string' || typeof child === 'number' ? String(child) : child);
    }
    return node;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  function params() {
    return new URLSearchParams(window.location.search);
  }

  // The API path of one user's resource: names are path segments of their own.
  function userPath(user, server, tail) {
    return 'api/users/' + encodeURIComponent(user) + '/' + encodeURIComponent(server) + '/' + tail;
  }

  function pageLink(page, user, server) {
    return page + '?' + new URLSearchParams({ user, server }).toString();
  }

  // One request to the API. Resolves to {status, ok, data, error}: data is the JSON answer (or null),
  // error the console's message for a refusal, or a message of our own when the console gave none.
  // (A reading that met a write of the same database is read again by the console itself.)
  async function api(method, path, body) {
    const init = { method, credentials: 'same-origin', headers: { Accept: 'application/json' } };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (failure) {
      return { status: 0, ok: false, data: null, error: 'the console cannot be reached (' + failure.message + ')' };
    }
    let data = null;
    const type = response.headers.get('Content-Type') || '';
    if (type.includes('json')) {
      try { data = await response.json(); } catch (ignored) { data = null; }
    }
    let error = data && typeof data.error === 'string' ? data.error : '';
    if (!response.ok && !error) {
      error = response.status === 401
        ? 'not signed in to the console: open it with the address that "localconfig serve" printed'
        : 'the console answered ' + response.status + ' ' + response.statusText;
    }
    if (response.status === 401) signedOut();
    return { status: response.status, ok: response.ok, data, error };
  }

  function signedOut() {
    const banner = document.getElementById('signed-out');
    if (banner) banner.hidden = false;
  }

  // A message in a live region: kind is 'info', 'ok' or 'error'.
  function say(target, text, kind) {
    clear(target);
    target.className = 'message ' + (kind || 'info');
    target.hidden = !text;
    if (!text) return;
    // A message of several lines (the tool's output) keeps its lines.
    const lines = Array.isArray(text) ? text : String(text).split('\n');
    lines.forEach((line, i) => {
      if (i) target.append(el('br'));
      target.append(line);
    });
  }

  const pages = [
    { file: 'index.html', title: 'Operators' },
    { file: 'policy.html', title: 'Site policy and defaults' },
  ];

  // The navigation of every page; on an operator's pages, links to that operator's two pages too.
  function nav(current, operator) {
    const list = el('ul');
    const item = (href, title, here) =>
      el('li', {}, el('a', { href, 'aria-current': here ? 'page' : null }, title));
    for (const page of pages) list.append(item(page.file, page.title, page.file === current));
    if (operator) {
      const who = operator.user + ' at ' + operator.server;
      list.append(item(pageLink('user.html', operator.user, operator.server), 'Settings of ' + who,
        current === 'user.html'));
      list.append(item(pageLink('history.html', operator.user, operator.server), 'History of ' + who,
        current === 'history.html'));
    }
    const header = document.getElementById('top');
    clear(header);
    header.append(
      el('a', { class: 'skip', href: '#main' }, 'Skip to content'),
      el('span', { class: 'brand' }, 'localconfig console'),
      el('nav', { 'aria-label': 'Console pages' }, list));
  }

  // A live stream of the console's events: handler(name, parsedData) for each event of the names
  // given; status (an element) says whether the stream is live.
  function live(url, names, handler, status) {
    const show = (text, kind) => {
      if (!status) return;
      status.textContent = text;
      status.className = 'live ' + kind;
    };
    show('connecting…', 'waiting');
    const source = new EventSource(url);
    source.addEventListener('open', () => show('live', 'on'));
    source.addEventListener('error', () => {
      if (source.readyState !== EventSource.CLOSED) {
        show('reconnecting…', 'off');
        return;
      }
      show('not live', 'off');
      // A stream refused for good: a console started again with another token refuses everything.
      fetch('favicon.svg', { method: 'HEAD', credentials: 'same-origin' })
        .then((answer) => { if (answer.status === 401) signedOut(); })
        .catch(() => {});
    });
    for (const name of names) {
      source.addEventListener(name, (event) => {
        let data;
        try { data = JSON.parse(event.data); } catch (ignored) { return; }
        show('live', 'on');
        handler(name, data);
      });
    }
    window.addEventListener('pagehide', () => source.close());
    return source;
  }

  // A modal question with two buttons; resolves true when confirmed. The page's <dialog id="confirm">
  // holds it, so that focus stays in it and Escape cancels.
  function confirmAction(question, action) {
    const dialog = document.getElementById('confirm');
    const text = dialog.querySelector('.question');
    const yes = dialog.querySelector('.yes');
    text.textContent = question;
    yes.textContent = action;
    return new Promise((resolve) => {
      const done = () => {
        dialog.removeEventListener('close', done);
        resolve(dialog.returnValue === 'yes');
      };
      dialog.returnValue = '';
      dialog.addEventListener('close', done);
      dialog.showModal();
      dialog.querySelector('.no').focus();
    });
  }

  function flash(node, seconds) {
    node.classList.remove('changed');
    // Restarts the highlight when a second change comes before the first one faded.
    void node.offsetWidth;
    node.classList.add('changed');
    clearTimeout(node.lcFlash);
    node.lcFlash = setTimeout(() => node.classList.remove('changed'), (seconds || 4) * 1000);
  }

  return { el, clear, params, userPath, pageLink, api, say, nav, live, confirmAction, flash, signedOut };
})();
