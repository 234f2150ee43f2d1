// The site policy and the site's defaults: the fields locked for every user (lock, unlock), and a
// defaults file checked first and then imported for every user.
'use strict';

(() => {
  const { el, clear, api, say, nav, confirmAction } = LC;
  nav('policy.html');

  const body = document.querySelector('#locks tbody');
  const none = document.getElementById('no-locks');
  const locksMessage = document.getElementById('locks-message');
  const form = document.getElementById('lock-form');
  const fieldInput = document.getElementById('lock-field');
  const valueInput = document.getElementById('lock-value');
  const file = document.getElementById('defaults-file');
  const checkMessage = document.getElementById('check-message');
  const findings = document.getElementById('findings');
  const importButton = document.getElementById('import');
  const importMessage = document.getElementById('import-message');
  const versionInput = document.getElementById('defaults-version');
  let documentText = null;
  let documentName = '';

  function drawLocks(locks) {
    clear(body);
    for (const lock of locks) {
      body.append(el('tr', { 'data-field': lock.field },
        el('th', { scope: 'row', 'data-label': 'Field' }, el('code', {}, lock.field)),
        el('td', { 'data-label': 'Locked to' }, lock.value === '' ? el('span', { class: 'muted' }, '(empty)') : lock.value),
        el('td', { 'data-label': 'Unlock' },
          el('button', { type: 'button', class: 'unlock', 'aria-label': 'Unlock ' + lock.field,
                         onclick: () => change({ unlock: [lock.field] }) }, 'Unlock'))));
    }
    none.hidden = locks.length > 0;
  }

  async function change(body) {
    say(locksMessage, 'storing…', 'info');
    const answer = await api('PUT', 'api/policy', body);
    if (!answer.ok) {
      say(locksMessage, answer.error, 'error');
      return false;
    }
    if (answer.data && Array.isArray(answer.data.locks)) drawLocks(answer.data.locks);
    else await loadLocks();
    say(locksMessage, (answer.data && answer.data.lines) || 'stored', 'ok');
    return true;
  }

  async function loadLocks() {
    const answer = await api('GET', 'api/policy');
    if (!answer.ok || !answer.data || !Array.isArray(answer.data.locks)) {
      say(locksMessage, answer.error || 'the console gave no policy', 'error');
      return;
    }
    drawLocks(answer.data.locks);
  }

  // The names offered while typing a field: those of the first stored user's settings, which are
  // every user's (the same records).
  async function loadFieldNames() {
    const users = await api('GET', 'api/users');
    const first = users.ok && users.data && users.data.users && users.data.users[0];
    if (!first) return;
    const settings = await api('GET', LC.userPath(first.user, first.server, 'settings'));
    if (!settings.ok || !settings.data || !Array.isArray(settings.data.sections)) return;
    const list = clear(document.getElementById('field-names'));
    for (const section of settings.data.sections) {
      for (const f of section.fields) if (f.settable) list.append(el('option', { value: f.field }));
    }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const field = fieldInput.value.trim();
    if (!field) {
      say(locksMessage, 'name the field to lock, as SECTION.FIELD', 'error');
      fieldInput.focus();
      return;
    }
    if (await change({ lock: [{ field, value: valueInput.value }] })) {
      fieldInput.value = '';
      valueInput.value = '';
    }
  });

  function drawFindings(list) {
    const rows = clear(findings.querySelector('tbody'));
    for (const f of list) {
      rows.append(el('tr', {},
        el('th', { scope: 'row', 'data-label': 'Place' }, el('code', {}, f.place)),
        el('td', { 'data-label': 'Finding' }, f.message)));
    }
    findings.hidden = list.length === 0;
  }

  async function check() {
    importButton.disabled = true;
    say(importMessage, '');
    drawFindings([]);
    say(checkMessage, 'checking ' + documentName + '…', 'info');
    const answer = await api('POST', 'api/defaults/check', { document: documentText });
    const list = answer.data && Array.isArray(answer.data.findings) ? answer.data.findings : null;
    if (!list) {
      say(checkMessage, answer.error || 'the console gave no findings', 'error');
      return;
    }
    drawFindings(list);
    if (list.length) {
      say(checkMessage, documentName + ': the plugin would read ' + list.length + (list.length === 1 ? ' place' : ' places') +
        ' otherwise than the file says (below); importing it stores what the plugin reads.', 'error');
    } else {
      say(checkMessage, documentName + ': nothing found; the plugin reads the file as it stands.', 'ok');
    }
    importButton.disabled = false;
  }

  file.addEventListener('change', () => {
    documentText = null;
    importButton.disabled = true;
    drawFindings([]);
    say(importMessage, '');
    const chosen = file.files && file.files[0];
    if (!chosen) {
      say(checkMessage, '');
      return;
    }
    if (chosen.size > 1024 * 1024) {
      say(checkMessage, chosen.name + ' is larger than the console takes (1 MiB)', 'error');
      return;
    }
    documentName = chosen.name;
    const reader = new FileReader();
    reader.addEventListener('load', () => {
      documentText = String(reader.result);
      check();
    });
    reader.addEventListener('error', () => say(checkMessage, chosen.name + ' cannot be read: ' + reader.error, 'error'));
    reader.readAsText(chosen);
  });

  importButton.addEventListener('click', async () => {
    if (documentText === null) return;
    const version = versionInput.value.trim();
    if (!/^[0-9]+$/.test(version)) {
      say(importMessage, 'give the version these defaults are stored under, a whole number', 'error');
      versionInput.focus();
      return;
    }
    const ok = await confirmAction('Import ' + documentName + ' as the defaults of every user, version ' + version + '? Each stored user\'s run ' +
      'stores them, and a user added later gets them at the first login.', 'Import for every user');
    if (!ok) return;
    importButton.disabled = true;
    say(importMessage, 'importing ' + documentName + ' for every user…', 'info');
    const answer = await api('POST', 'api/defaults/import', { document: documentText, version: Number(version) });
    const lines = (answer.data && answer.data.lines) || [];
    if (!answer.ok) {
      say(importMessage, lines.concat(answer.error ? [answer.error] : []), 'error');
    } else {
      say(importMessage, lines.length ? lines : 'imported', 'ok');
    }
    importButton.disabled = false;
  });

  loadLocks();
  loadFieldNames();
})();
