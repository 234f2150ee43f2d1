// The operators page: every stored user with the last change, kept up to date by the console's
// `users` events, narrowed by the filter box.
'use strict';

(() => {
  const { el, clear, api, say, nav, live, pageLink } = LC;
  nav('index.html');

  const body = document.querySelector('#users tbody');
  const filter = document.getElementById('filter');
  const count = document.getElementById('count');
  const message = document.getElementById('message');
  const empty = document.getElementById('empty');
  let users = [];
  let seen = new Map();   // user + server -> revision last shown, to mark rows that changed

  const key = (u) => u.user + '\u0000' + u.server;

  function matches(u, words) {
    const hay = [u.user, u.server, u.workstation || ''].join(' ').toLowerCase();
    return words.every((w) => hay.includes(w));
  }

  function cell(label, ...content) {
    return el('td', { 'data-label': label }, ...content);
  }

  function render(changed) {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    clear(body);
    let shown = 0;
    for (const u of users) {
      if (!matches(u, words)) continue;
      shown++;
      const row = el('tr', { 'data-user': u.user, 'data-server': u.server },
        el('th', { scope: 'row', 'data-label': 'User' },
          el('a', { href: pageLink('user.html', u.user, u.server) }, u.user)),
        cell('Server', u.server),
        cell('Revision', String(u.revision)),
        cell('Last stored (UTC)', u.storedAt ? el('time', { datetime: u.storedAt }, u.storedAt) : '—'),
        cell('Workstation', u.workstation || '—'),
        cell('Fields not at default', String(u.differs)),
        cell('Pages',
          el('a', { href: pageLink('user.html', u.user, u.server),
                    'aria-label': 'Settings of ' + u.user + ' at ' + u.server }, 'Settings'),
          ' · ',
          el('a', { href: pageLink('history.html', u.user, u.server),
                    'aria-label': 'History of ' + u.user + ' at ' + u.server }, 'History')));
      body.append(row);
      if (changed && changed.has(key(u))) LC.flash(row);
    }
    empty.hidden = users.length > 0;
    count.textContent = words.length ? shown + ' of ' + users.length + ' shown' : users.length + (users.length === 1 ? ' user' : ' users');
  }

  let last = '';
  function update(list) {
    // The first event repeats the list already shown: nothing to redraw (a focused link keeps focus).
    const text = JSON.stringify(list);
    if (text === last) return;
    last = text;
    const changed = new Set();
    for (const u of list) {
      const before = seen.get(key(u));
      if (before !== undefined && before !== u.revision) changed.add(key(u));
    }
    if (seen.size) for (const u of list) if (!seen.has(key(u))) changed.add(key(u));
    users = list;
    seen = new Map(list.map((u) => [key(u), u.revision]));
    render(changed);
  }

  filter.addEventListener('input', () => render());

  (async () => {
    const answer = await api('GET', 'api/users');
    if (!answer.ok || !answer.data || !Array.isArray(answer.data.users)) {
      say(message, answer.error || 'the console gave no list of users', 'error');
      return;
    }
    update(answer.data.users);
    live('api/events', ['users'], (name, data) => {
      if (Array.isArray(data.users)) update(data.users);
    }, document.getElementById('live'));
  })();
})();
