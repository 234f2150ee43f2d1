// An operator's history: a time line of the stored revisions with who stored each and what it
// changed, the difference between any two, and restoring one (as a new revision, so it can be undone).
'use strict';

(() => {
  const { el, clear, api, say, nav, live, userPath, confirmAction } = LC;
  const query = LC.params();
  const user = query.get('user');
  const server = query.get('server');
  const message = document.getElementById('message');
  const timeline = document.getElementById('timeline');
  const body = document.querySelector('#revisions tbody');
  const from = document.getElementById('from');
  const to = document.getElementById('to');
  const diffBody = document.querySelector('#diff tbody');
  const diffMessage = document.getElementById('diff-message');
  let revisions = [];   // newest first, as the console gives them
  let selected = null;

  if (!user || !server) {
    nav('history.html');
    say(message, 'this page needs a user and a server: open it from the list of operators', 'error');
    return;
  }
  nav('history.html', { user, server });
  document.getElementById('title').textContent = 'History of ' + user + ' at ' + server;
  document.title = 'History of ' + user + ' at ' + server + ' · localconfig console';

  const unknown = (text) => text || 'unknown';

  function summary(r) {
    if (r.first) return 'first revision';
    const n = r.changes.length;
    return n === 0 ? 'no field changed' : n === 1 ? '1 field changed' : n + ' fields changed';
  }

  function describe(r) {
    return 'Revision ' + r.revision + (r.readable === false ? ' (unreadable)' : '') + ', ' +
      (r.storedAt || 'time unknown') + ', by ' + unknown(r.author.user) +
      ' on ' + unknown(r.author.workstation) + ': ' + summary(r);
  }

  function drawTimeline() {
    clear(timeline);
    if (!revisions.length) return;
    const oldestFirst = revisions.slice().reverse();
    const step = 64;
    const margin = 48;
    // As wide as the box where the revisions fit (spread over it), wider and scrolled where not.
    const width = Math.max(timeline.clientWidth - 2 || 640, margin * 2 + step * (oldestFirst.length - 1));
    const height = 132;
    const axis = 62;
    const span = oldestFirst.length > 1 ? (width - margin * 2) / (oldestFirst.length - 1) : 0;
    const svg = el('svg:svg', { viewBox: '0 0 ' + width + ' ' + height, width: String(width), height: String(height),
                                role: 'group', 'aria-label': 'Time line of the revisions, oldest first' });
    svg.append(el('svg:line', { x1: String(margin / 2), y1: String(axis), x2: String(width - margin / 2), y2: String(axis),
                                class: 'axis' }));
    oldestFirst.forEach((r, i) => {
      const x = oldestFirst.length > 1 ? margin + span * i : width / 2;
      const [day, time] = (r.storedAt || '').replace('Z', '').split('T');
      const point = el('svg:g', { class: 'point' + (r.revision === selected ? ' selected' : '') + (r.first ? ' first' : '') +
                                         (r.readable === false ? ' unreadable' : ''),
                                  tabindex: '0', role: 'button', 'data-revision': String(r.revision),
                                  'aria-label': describe(r) },
        el('svg:title', {}, describe(r)),
        el('svg:text', { x: String(x), y: String(axis - 18), class: 'number' }, String(r.revision)),
        el('svg:circle', { cx: String(x), cy: String(axis), r: String(Math.min(9, 5 + r.changes.length)) }),
        el('svg:text', { x: String(x), y: String(axis + 26), class: 'when' }, time || '?'),
        el('svg:text', { x: String(x), y: String(axis + 42), class: 'when day' }, day || ''),
        el('svg:text', { x: String(x), y: String(axis + 58), class: 'who' }, unknown(r.author.workstation)));
      const choose = () => pick(r.revision);
      point.addEventListener('click', choose);
      point.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          choose();
        }
      });
      svg.append(point);
    });
    timeline.append(svg);
    timeline.scrollLeft = timeline.scrollWidth;
  }

  // A revision chosen on the time line: compared with the one before it, its row shown.
  function pick(revision) {
    selected = revision;
    const index = revisions.findIndex((r) => r.revision === revision);
    const older = revisions[index + 1];
    to.value = String(revision);
    from.value = String(older ? older.revision : revision);
    for (const point of timeline.querySelectorAll('g.point')) {
      point.classList.toggle('selected', Number(point.dataset.revision) === revision);
    }
    for (const row of body.querySelectorAll('tr')) {
      row.classList.toggle('selected', Number(row.dataset.revision) === revision);
    }
    if (older) compare();
  }

  function changesList(r) {
    if (r.first) return el('span', { class: 'muted' }, '(first revision)');
    if (!r.changes.length) return el('span', { class: 'muted' }, '(no field changed)');
    return el('ul', { class: 'changes' }, r.changes.map((c) =>
      el('li', {}, el('code', {}, c.field), ' ', el('span', { class: 'old' }, c.old), ' → ',
        el('span', { class: 'new' }, c.new))));
  }

  function drawTable() {
    clear(body);
    revisions.forEach((r, i) => {
      const older = revisions[i + 1];
      body.append(el('tr', { 'data-revision': String(r.revision), class: r.revision === selected ? 'selected' : null },
        el('th', { scope: 'row', 'data-label': 'Revision' }, String(r.revision), i === 0 ? el('span', { class: 'mark' }, 'current') : null,
          r.readable === false ? el('span', { class: 'mark locked', title: 'the plugin cannot read it: dump --revision gives its text' }, 'unreadable') : null),
        el('td', { 'data-label': 'Stored (UTC)' }, r.storedAt ? el('time', { datetime: r.storedAt }, r.storedAt) : 'unknown'),
        el('td', { 'data-label': 'By' }, unknown(r.author.user),
          r.author.program ? el('span', { class: 'muted small' }, ' (' + r.author.program + ')') : null,
          r.author.role ? el('span', { class: 'muted small' }, ' as ' + r.author.role) : null),
        el('td', { 'data-label': 'Workstation' }, unknown(r.author.workstation)),
        el('td', { 'data-label': 'Fields changed' }, changesList(r)),
        el('td', { 'data-label': 'Compare' }, older
          ? el('button', { type: 'button', class: 'compare', 'aria-label': 'Compare revision ' + r.revision + ' with revision ' + older.revision,
                           onclick: () => {
                             pick(r.revision);
                             document.getElementById('diff-title').scrollIntoView({ block: 'nearest' });
                           } }, 'With ' + older.revision)
          : el('span', { class: 'muted' }, '—')),
        el('td', { 'data-label': 'Restore' },
          el('button', { type: 'button', class: 'restore', 'aria-label': 'Restore revision ' + r.revision,
                         disabled: r.readable === false, onclick: () => restore(r) }, 'Restore'))));
    });
  }

  function fillSelects() {
    const keep = [from.value, to.value];
    for (const select of [from, to]) {
      clear(select);
      for (const r of revisions) select.append(el('option', { value: String(r.revision) }, String(r.revision) + (r.storedAt ? ' — ' + r.storedAt : '')));
    }
    if (revisions.length) {
      const has = (v) => revisions.some((r) => String(r.revision) === v);
      to.value = has(keep[1]) ? keep[1] : String(revisions[0].revision);
      from.value = has(keep[0]) ? keep[0] : String((revisions[1] || revisions[0]).revision);
    }
  }

  async function compare() {
    if (!from.value || !to.value) return;
    const a = from.value;
    const b = to.value;
    say(diffMessage, 'comparing…', 'info');
    const answer = await api('GET', userPath(user, server, 'diff') + '?' + new URLSearchParams({ from: a, to: b }).toString());
    clear(diffBody);
    if (!answer.ok || !answer.data) {
      say(diffMessage, answer.error || 'the console gave no difference', 'error');
      return;
    }
    const d = answer.data;
    document.getElementById('diff-from').textContent = 'Revision ' + d.from;
    document.getElementById('diff-to').textContent = 'Revision ' + d.to;
    document.getElementById('diff-title').textContent = 'Difference between revisions ' + d.from + ' and ' + d.to;
    for (const c of d.changes || []) {
      diffBody.append(el('tr', {},
        el('th', { scope: 'row', 'data-label': 'Field' }, el('code', {}, c.field)),
        el('td', { 'data-label': 'Revision ' + d.from, class: 'old' }, c.old),
        el('td', { 'data-label': 'Revision ' + d.to, class: 'new' }, c.new)));
    }
    say(diffMessage, (d.changes || []).length ? '' : 'no field differs between revisions ' + d.from + ' and ' + d.to, 'info');
  }

  async function restore(r) {
    const ok = await confirmAction('Restore revision ' + r.revision + ' (' + (r.storedAt || 'time unknown') + ') as the settings of ' +
      user + ' at ' + server + '? It is stored as a new revision, so it can be undone.', 'Restore revision ' + r.revision);
    if (!ok) return;
    say(message, 'restoring revision ' + r.revision + '…', 'info');
    const answer = await api('POST', userPath(user, server, 'restore'), { revision: r.revision });
    if (!answer.ok) {
      say(message, answer.error, 'error');
      return;
    }
    say(message, (answer.data && answer.data.lines) || ['restored revision ' + r.revision], 'ok');
    await load();
  }

  async function load() {
    const answer = await api('GET', userPath(user, server, 'history'));
    if (!answer.ok || !answer.data || !Array.isArray(answer.data.revisions)) {
      say(message, answer.error || 'the console gave no history', 'error');
      return false;
    }
    revisions = answer.data.revisions;
    if (!revisions.some((r) => r.revision === selected)) selected = revisions.length ? revisions[0].revision : null;
    if (!revisions.length) say(message, 'nothing is stored for ' + user + ' at ' + server, 'info');
    drawTimeline();
    drawTable();
    fillSelects();
    return true;
  }

  document.getElementById('compare').addEventListener('click', compare);
  let resized = null;
  window.addEventListener('resize', () => {
    clearTimeout(resized);
    resized = setTimeout(drawTimeline, 150);
  });

  (async () => {
    if (!(await load())) return;
    // The stream starts its own run of the tool (which loads the settings, and may store them as the
    // plugin writes them): started after the first reading, so that the two do not meet.
    if (revisions.length > 1) await compare();
    // A change stored elsewhere is a new revision: read the history again.
    let pending = null;
    const events = 'api/events?' + new URLSearchParams({ user, server }).toString();
    live(events, ['settings'], (name, data) => {
      if (!data.kinds) return;
      clearTimeout(pending);
      pending = setTimeout(load, 300);
    }, document.getElementById('live'));
  })();
})();
