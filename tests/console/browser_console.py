#!/usr/bin/env python3
"""The console's pages driven in a headless Chromium, against a real `localconfig serve`.

Each case starts its own console on a SQLite store of its own (`--listen 127.0.0.1:0`), reads the
address and token from the line it prints, drives the pages in a browser of its own, checks what the
pages did with the tool itself (`localconfig get`, `policy`), and stops the browser and the console
whatever happens.

    browser_console.py --tool PATH CASE     run one case (CTest runs each on its own)
    browser_console.py --list               the cases, one a line

Without Chromium, its driver or Selenium the case is skipped (exit status 77) with a message, and
fails instead where LC_REQUIRE_BROWSER=1. With LC_CONSOLE_SCREENSHOTS=DIR the `screens` case writes
the main pages' screenshots there (PNG, 1280x800, and the settings at a phone's 375 px width).
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIPPED = 77
WAIT = 20          # seconds a page gets to show what a case waits for
START = 30         # seconds the console gets to print its address

TOOL = None


def missing_browser():
    """What is missing to drive a browser, or None."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'python3-selenium is not installed'
    if not chromium_path():
        return 'chromium is not installed'
    if not driver_path():
        return 'chromium-driver is not installed'
    return None


def chromium_path():
    return shutil.which('chromium') or shutil.which('chromium-browser')


def driver_path():
    return shutil.which('chromedriver') or (os.path.exists('/usr/bin/chromedriver') and '/usr/bin/chromedriver')


class Console:
    """One `localconfig serve` on a private store, stopped by stop() whatever state it is in."""

    def __init__(self, tool, folder, name='serve'):
        self.tool = tool
        self.store = ['--db', os.path.join(folder, 'settings.db'), '--data-dir', os.path.join(folder, 'data')]
        self.errors = open(os.path.join(folder, name + '.stderr'), 'w+')
        self.process = None
        self.base = None
        self.token = None

    def start(self, port=0):
        self.process = subprocess.Popen([self.tool, 'serve', '--listen', '127.0.0.1:%d' % port] + self.store,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.errors,
                                        start_new_session=True)
        line = b''
        deadline = time.monotonic() + START
        while not line.endswith(b'\n'):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError('the console printed no address within %d s' % START)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError('the console ended before printing its address: ' + self.stderr())
            line += chunk
        match = re.fullmatch(r'console at (http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]{32})\n', line.decode())
        if not match:
            raise AssertionError('unexpected first line of the console: %r' % line)
        self.base, self.token = match.group(1), match.group(2)

    def stderr(self):
        if self.errors.closed:
            return '(stopped)'
        self.errors.seek(0)
        return self.errors.read()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self.process:
            self.process.stdout.close()
        self.errors.close()

    def run(self, *args, input=None):
        """A run of the tool on the console's store: (status, stdout, stderr)."""
        done = subprocess.run([self.tool] + self.store + list(args), input=input, capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def ok(self, *args):
        status, out, err = self.run(*args)
        if status != 0:
            raise AssertionError('localconfig %s failed (%d): %s' % (' '.join(args), status, err))
        return out


class ConsolePages(unittest.TestCase):
    """Every case gets a console of its own and a browser of its own."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix='lc-browser-')
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.console = Console(TOOL, self.folder)
        self.addCleanup(self.console.stop)
        self.browser = None

    def start(self):
        """Starts the console (after what a case stored beforehand) and the browser, signed in."""
        self.console.start()
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.common.exceptions import WebDriverException
        # A browser that does not come up (a busy machine, a sanitizer run
        # beside it) is no finding about the pages: it is started again, a
        # few times, each with a profile of its own.
        for attempt in range(3):
            options = webdriver.ChromeOptions()
            options.binary_location = chromium_path()
            profile = os.path.join(self.folder, 'chromium-%d' % attempt)
            for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                             '--window-size=1280,800', '--no-first-run', '--disable-extensions',
                             '--user-data-dir=' + profile):
                options.add_argument(argument)
            options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
            log = os.path.join(self.folder, 'chromedriver-%d.log' % attempt)
            service = Service(driver_path(), log_path=log)
            try:
                self.browser = webdriver.Chrome(service=service, options=options)
                break
            except WebDriverException:
                if attempt == 2:
                    with open(log, errors='replace') as text:
                        sys.stderr.write('the browser did not start; its driver logged:\n' + text.read()[-4000:])
                    raise
                time.sleep(1)
        self.addCleanup(self.browser.quit)
        self.viewport(1280, 800)
        self.browser.get(self.console.base + '/?token=' + self.console.token)
        self.wait_for(lambda d: d.execute_script('return document.readyState') == 'complete')

    # ----- helpers -----

    def viewport(self, width, height, mobile=False):
        self.browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                     {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': mobile})

    def wait_for(self, condition, what='the page', timeout=WAIT):
        from selenium.webdriver.support.ui import WebDriverWait
        from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
        try:
            # A node read while a live update replaced it is read again at the next poll.
            return WebDriverWait(self.browser, timeout, poll_frequency=0.1,
                                 ignored_exceptions=(StaleElementReferenceException,)).until(condition)
        except TimeoutException:
            log = '\n'.join(entry['message'] for entry in self.browser.get_log('browser'))
            raise AssertionError('waited %d s for %s; the page says: %s\nthe browser said: %s\nthe console said: %s' % (
                timeout, what, self.browser.find_element('tag name', 'body').text[:3000], log, self.console.stderr()))

    def css(self, selector, within=None):
        return (within or self.browser).find_element('css selector', selector)

    def all(self, selector, within=None):
        return (within or self.browser).find_elements('css selector', selector)

    def open(self, page):
        self.browser.get(self.console.base + '/' + page)

    def open_settings(self, user='alice', server='localhost'):
        self.open('user.html?user=%s&server=%s' % (user, server))
        return self.row('Video.PreviewWndSplitNum')

    def row(self, field):
        return self.wait_for(lambda d: next(iter(self.all('tr[data-field="%s"]' % field)), None), field + "'s row")

    def users_shown(self):
        """The users the list shows, read in one step: a live update may redraw it at any moment."""
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#users tbody tr')].map(r => r.dataset.user)")

    def shown_value(self, row):
        # Read in one step: a live update may replace the value's node at any moment.
        return self.browser.execute_script("return arguments[0].querySelector('.value').textContent", row)

    def wait_live(self):
        self.wait_for(lambda d: self.css('#live').text == 'live', 'the live stream')

    def note_of(self, row):
        return self.wait_for(lambda d: (lambda n: n.is_displayed() and n.text not in ('', 'saving…') and n)(
            self.css('td.current .message', row)), 'a message in the row')

    def edit(self, field, text):
        """Opens the field's editor and types text into it; returns the row and the input."""
        row = self.row(field)
        self.css('button.edit', row).click()
        box = self.wait_for(lambda d: next(iter(self.all('input.editor', row)), None), 'the editor')
        self.assertEqual(box, self.browser.switch_to.active_element, 'the editor takes the focus')
        box.clear()
        box.send_keys(text)
        return row, box

    def get(self, field, user='alice'):
        return self.console.ok('--user', user, 'get', field).rstrip('\n')

    def assert_no_browser_errors(self, *refusals):
        """Nothing the pages did was refused by the browser (a script error, the CSP, a failed load),
        but for the answers of the statuses given, which the browser logs as failed loads."""
        allowed = ['status of %d ' % status for status in refusals]
        errors = [entry['message'] for entry in self.browser.get_log('browser')
                  if entry['level'] == 'SEVERE' and not any(a in entry['message'] for a in allowed)]
        self.assertEqual(errors, [])

    # ----- cases -----

    def test_token(self):
        """The address printed signs the browser in and leaves no token in the address bar."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.console.ok('policy', 'set', 'Alarm.EnableAlarmSound=true')
        self.start()
        self.assertEqual(self.browser.current_url, self.console.base + '/')
        self.wait_for(lambda d: self.all('#users tbody tr'), 'the list of users')
        for page in ('policy.html', 'user.html?user=alice&server=localhost', 'history.html?user=alice&server=localhost'):
            self.open(page)
            self.wait_for(lambda d: self.all('main table tbody tr'), page + ' to fill')
            self.assertFalse(self.css('#signed-out').is_displayed(), page)
            self.assertNotIn('token', self.browser.current_url)
        self.assert_no_browser_errors()
        # The cookie is the browser's alone: without it the console answers nothing.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(self.console.base + '/api/users', timeout=10)
        self.assertEqual(refused.exception.code, 401)

    def test_signed_out(self):
        """A page left open while the console is started again, with another token, says how to sign in
        again instead of showing stale values."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.start()
        self.open_settings()
        self.wait_live()
        self.assertFalse(self.css('#signed-out').is_displayed())
        port = int(self.console.base.rsplit(':', 1)[1])
        self.console.stop()
        again = Console(TOOL, self.folder, 'again')
        self.addCleanup(again.stop)
        again.start(port)
        self.assertNotEqual(again.token, self.console.token)
        self.wait_for(lambda d: self.css('#signed-out').is_displayed(), 'the page to say it is signed out')
        self.assertEqual(self.css('#live').text, 'not live')
        self.assert_no_browser_errors(401)

    def test_users(self):
        """The users the tool stored are listed, filtered, and a user stored meanwhile comes in live."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.console.ok('--user', 'bob', '--server', '10.0.0.7:8000', 'set', 'General.NetTimeAdjust=true')
        self.start()
        expected = json.loads(self.console.ok('users', '--json'))['users']
        self.wait_for(lambda d: len(self.users_shown()) == 2, 'two users')
        rows = self.browser.execute_script(
            "return [...document.querySelectorAll('#users tbody tr')].map(r => [...r.cells].map(c => c.textContent))")
        for user, cells in zip(expected, rows):
            self.assertEqual(cells[:6], [user['user'], user['server'], str(user['revision']), user['storedAt'],
                                         user['workstation'], str(user['differs'])])
        self.assertEqual(self.browser.execute_script("return document.querySelector('#users tr[data-user=bob] a').href"),
                         self.console.base + '/user.html?user=bob&server=10.0.0.7%3A8000')
        self.css('#filter').send_keys('10.0.0')
        self.wait_for(lambda d: self.users_shown() == ['bob'], 'the filter')
        self.css('#filter').clear()
        self.css('#filter').send_keys(' ')   # an input event with an empty filter
        self.wait_for(lambda d: len(self.users_shown()) == 2, 'the filter cleared')
        self.console.ok('--user', 'carol', 'set', 'Video.PreviewWndSplitNum=16')
        self.wait_for(lambda d: 'carol' in self.users_shown(),
                      'carol to appear without a reload')
        self.assert_no_browser_errors()

    def test_edit(self):
        """A value changed on the page is stored: Enter saves, Escape cancels and stores nothing."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.start()
        self.open_settings()
        row, box = self.edit('Video.PreviewWndSplitNum', '16')
        box.send_keys('\n')
        self.assertIn('Saved', self.note_of(row).text)
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '16')
        self.wait_for(lambda d: self.shown_value(row) == '16', 'the value stored')
        # Escape: the editor closes, the value shown and stored stays.
        row, box = self.edit('General.NetTimeAdjust', 'true')
        from selenium.webdriver.common.keys import Keys
        box.send_keys(Keys.ESCAPE)
        self.wait_for(lambda d: not self.all('input.editor', row), 'the editor to close')
        self.assertEqual(self.css('button.edit', row), self.browser.switch_to.active_element)
        self.assertEqual(self.get('General.NetTimeAdjust'), 'false')
        self.assertEqual(self.shown_value(row), 'false')
        # A text with markup in it is stored as typed and shown as text, not as markup.
        folder = os.path.join(self.folder, 'Room <b>2<b> & "east"')
        os.mkdir(folder)
        row, box = self.edit('FileStorage.strRecPath', folder)
        self.css('button.save', row).click()
        self.assertIn('Saved', self.note_of(row).text)
        self.assertEqual(self.get('FileStorage.strRecPath'), folder)
        self.assertEqual(self.shown_value(row), folder)
        self.assertEqual(self.all('b', row), [])
        self.assert_no_browser_errors()

    def test_live(self):
        """A change stored by another process appears on the open page, highlighted, without a reload."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.start()
        row = self.open_settings()
        self.wait_live()
        self.assertEqual(self.shown_value(row), '9')
        url = self.browser.current_url
        self.browser.execute_script('window.lcSamePage = true')
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=16')
        self.wait_for(lambda d: self.shown_value(row) == '16', 'the new value')
        self.assertIn('changed', row.get_attribute('class').split())
        self.assertTrue(self.browser.execute_script('return window.lcSamePage === true'), 'the page was not reloaded')
        self.assertEqual(self.browser.current_url, url)
        # The highlight fades after a few seconds.
        self.wait_for(lambda d: 'changed' not in row.get_attribute('class').split(), 'the highlight to fade', 10)
        self.assert_no_browser_errors()

    def test_restore(self):
        """A revision restored from the history page is the user's settings again."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=16')
        history = json.loads(self.console.ok('--user', 'alice', 'history', '--json'))['revisions']
        self.start()
        self.open('history.html?user=alice&server=localhost')
        self.wait_for(lambda d: len(self.all('#revisions tbody tr')) == len(history), 'the revisions')
        self.assertEqual(len(self.all('#timeline g.point')), len(history))
        nine = next(r['revision'] for r in history if any(c['new'] == '9' for c in r['changes']))
        # The two newest side by side: 9 on the left, 16 on the right.
        self.wait_for(lambda d: [c.text for c in self.all('#diff tbody tr > *')] == ['Video.PreviewWndSplitNum', '9', '16'],
                      'the difference of the two newest revisions')
        # A point of the time line chosen with the keyboard: compared with the revision before it.
        from selenium.webdriver.common.keys import Keys
        self.css('#timeline g.point[data-revision="%d"]' % nine).send_keys(Keys.ENTER)
        self.wait_for(lambda d: [c.text for c in self.all('#diff tbody tr > *')] == ['Video.PreviewWndSplitNum', '4', '9']
                      and 'revisions %d and %d' % (nine - 1, nine) in self.css('#diff-title').text,
                      'the difference of the revision chosen on the time line')
        restore = self.css('#revisions tr[data-revision="%d"] button.restore' % nine)
        # Cancelled first (Escape, focus on Cancel at first): nothing happens.
        restore.click()
        dialog = self.wait_for(lambda d: (lambda e: e.is_displayed() and e)(self.css('#confirm')), 'the question')
        self.assertEqual(self.css('button.no', dialog), self.browser.switch_to.active_element)
        self.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.wait_for(lambda d: not self.css('#confirm').is_displayed(), 'the question to close')
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '16')
        self.css('#revisions tr[data-revision="%d"] button.restore' % nine).click()
        dialog = self.wait_for(lambda d: (lambda e: e.is_displayed() and e)(self.css('#confirm')), 'the question')
        self.css('button.yes', dialog).click()
        self.wait_for(lambda d: 'restored' in self.css('#message').text, 'the restore')
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '9')
        after = json.loads(self.console.ok('--user', 'alice', 'history', '--json'))['revisions']
        self.wait_for(lambda d: len(self.all('#revisions tbody tr')) == len(after), 'the new revision listed')
        self.assert_no_browser_errors()

    def test_refused(self):
        """A value the tool refuses is not stored, and the page shows the tool's own message."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        status, _, err = self.console.run('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=many')
        self.assertEqual(status, 1)
        message = err.strip().replace('localconfig: ', '', 1)
        self.start()
        self.open_settings()
        row, box = self.edit('Video.PreviewWndSplitNum', 'many')
        box.send_keys('\n')
        note = self.note_of(row)
        self.assertIn(message.splitlines()[0], note.text)
        self.assertIn('error', note.get_attribute('class').split())
        self.assertTrue(self.all('input.editor', row), 'the editor stays open to correct the value')
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '9')
        self.assert_no_browser_errors(422)

    def test_locked(self):
        """A field the site policy locks shows the policy's value and cannot be edited; unlocking it on
        the policy page gives it back."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.console.ok('policy', 'set', 'Video.PreviewWndSplitNum=16')
        self.start()
        row = self.open_settings()
        self.assertEqual(self.shown_value(row), '16')
        marks, buttons = self.browser.execute_script(
            "return [[...arguments[0].querySelectorAll('.mark')].map(m => m.textContent),"
            " arguments[0].querySelectorAll('button').length]", row)
        self.assertIn('locked', marks)
        self.assertEqual(buttons, 0)
        self.assertTrue(self.all('button.edit', self.row('General.NetTimeAdjust')))
        self.open('policy.html')
        lock = self.wait_for(lambda d: next(iter(self.all('#locks tr[data-field="Video.PreviewWndSplitNum"]')), None), 'the lock')
        self.assertEqual(self.all('td', lock)[0].text, '16')
        self.css('button.unlock', lock).click()
        self.wait_for(lambda d: not self.all('#locks tbody tr'), 'the lock to go')
        self.assertEqual(self.console.ok('policy'), '')
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '9')
        # Locked again from the page.
        self.css('#lock-field').send_keys('Alarm.EnableAlarmSound')
        self.css('#lock-value').send_keys('true\n')
        self.wait_for(lambda d: self.all('#locks tr[data-field="Alarm.EnableAlarmSound"]'), 'the new lock')
        self.assertEqual(self.console.ok('policy'), 'Alarm.EnableAlarmSound true\n')
        self.assert_no_browser_errors()

    def test_meanwhile(self):
        """An edit made on a value that changed meanwhile is refused, and the page shows the new value."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.start()
        self.open_settings()
        row, box = self.edit('Video.PreviewWndSplitNum', '25')
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=16')
        box.send_keys('\n')
        note = self.wait_for(lambda d: (lambda n: 'meanwhile' in n.text and 'error' in n.get_attribute('class') and n)(
            self.css('td.current .message', row)), 'the refusal')
        self.assertIn('it is now 16', note.text)
        self.wait_for(lambda d: not self.all('input.editor', row) and self.shown_value(row) == '16', 'the new value shown')
        self.assertEqual(self.get('Video.PreviewWndSplitNum'), '16')
        self.assert_no_browser_errors(409)

    def test_defaults(self):
        """A defaults file is checked first, its findings shown, and then imported for every user."""
        self.console.ok('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
        self.console.ok('--user', 'bob', 'set', 'Video.PreviewWndSplitNum=16')
        good = os.path.join(self.folder, 'defaults.json')
        with open(good, 'w') as out:
            out.write(self.console.ok('--user', 'alice', 'export'))
        bad = os.path.join(self.folder, 'broken.json')
        with open(bad, 'w') as out:
            out.write('{"General": ')
        self.start()
        self.open('policy.html')
        chooser = self.wait_for(lambda d: self.css('#defaults-file'), 'the file input')
        chooser.send_keys(bad)
        self.wait_for(lambda d: 'error' in self.css('#check-message').get_attribute('class'), 'the check of a broken file')
        _, out, _ = self.console.run('check', '--json', '-', input='{"General": ')
        expected = [[f['place'], f['message']] for f in json.loads(out)['findings']]
        self.assertTrue(expected)
        shown = self.browser.execute_script(
            "return [...document.querySelectorAll('#findings tbody tr')].map(r => [...r.cells].map(c => c.textContent))")
        self.assertEqual(shown, expected)
        chooser.send_keys(good)
        self.wait_for(lambda d: self.css('#import').is_enabled(), 'the check')
        self.css('#import').click()
        self.wait_for(lambda d: 'version' in self.css('#import-message').text, 'the version asked for')
        self.css('#defaults-version').send_keys('5')
        self.css('#import').click()
        dialog = self.wait_for(lambda d: (lambda e: e.is_displayed() and e)(self.css('#confirm')), 'the question')
        self.css('button.yes', dialog).click()
        self.wait_for(lambda d: 'ok' in self.css('#import-message').get_attribute('class').split()
                      or 'error' in self.css('#import-message').get_attribute('class').split(), 'the import')
        self.assertIn('ok', self.css('#import-message').get_attribute('class').split(), self.css('#import-message').text)
        self.assertIn('bob', self.css('#import-message').text)

    def test_screens(self):
        """The main pages fit a desk and a phone (nothing wider than the screen), and are written as
        screenshots where LC_CONSOLE_SCREENSHOTS names a folder."""
        shots = os.environ.get('LC_CONSOLE_SCREENSHOTS')
        run = self.console.ok
        run('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9', 'General.NetTimeAdjust=true')
        run('--user', 'alice', '--workstation', 'desk-2', 'set', 'Video.PreviewWndSplitNum=16')
        run('--user', 'alice', '--workstation', 'desk-3', 'set', 'Alarm.EnableAlarmSound=false', 'Video.PreviewWndSplitNum=4')
        run('--user', 'bob', '--server', '10.0.0.7:8000', '--workstation', 'desk-2', 'set', 'General.NetTimeAdjust=true')
        run('--user', 'dee', '--server', '10.0.0.7:8000', '--workstation', 'wall-1', 'set', 'Video.PreviewWndSplitNum=16')
        run('policy', 'set', 'Alarm.EnableAlarmSound=true', 'Video.StreamTypeByWndSplit=16')
        self.start()
        pages = [('operators', 'index.html', '#users tbody tr'),
                 ('settings', 'user.html?user=alice&server=localhost', 'tr[data-field]'),
                 ('history', 'history.html?user=alice&server=localhost', '#diff tbody tr'),
                 ('policy', 'policy.html', '#locks tbody tr')]
        for width, height, suffix in ((1280, 800, ''), (375, 812, '-phone')):
            self.viewport(width, height, mobile=bool(suffix))
            for name, page, filled in pages:
                self.open(page)
                self.wait_for(lambda d: self.all(filled), name + ' to fill')
                if name == 'settings':
                    self.wait_live()
                    if not suffix:
                        # The Video section: a field being edited, a locked one, one just changed elsewhere.
                        self.browser.execute_script('arguments[0].scrollIntoView()',
                                                    self.css('section[data-section="Video"] h2'))
                        self.edit('Video.InstantTime', '60')
                        run('--user', 'alice', 'set', 'Video.PreviewWndSplitNum=9')
                        changed = self.row('Video.PreviewWndSplitNum')
                        self.wait_for(lambda d: self.shown_value(changed) == '9', 'the change from elsewhere')
                        time.sleep(0.5)
                wide = self.browser.execute_script('return document.documentElement.scrollWidth')
                self.assertLessEqual(wide, width, name + ' is wider than the screen at %d px' % width)
                if shots and (not suffix or name == 'settings'):
                    os.makedirs(shots, exist_ok=True)
                    self.browser.save_screenshot(os.path.join(shots, name + suffix + '.png'))
                    if name == 'history' and not suffix:
                        from selenium.webdriver.support.ui import Select
                        # Chosen again should a live reload refill the lists meanwhile.
                        self.wait_for(lambda d: Select(self.css('#from')).select_by_value('2') or
                                      Select(self.css('#to')).select_by_value('4') or True, 'the revisions chosen')
                        self.wait_for(lambda d: self.css('#compare').click() or
                                      'revisions 2 and 4' in self.css('#diff-title').text, 'the difference of 2 and 4')
                        self.browser.execute_script('arguments[0].scrollIntoView()', self.css('#diff-title'))
                        self.browser.save_screenshot(os.path.join(shots, 'history-diff.png'))
        self.assert_no_browser_errors()


def main():
    global TOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--tool', help='the localconfig executable')
    parser.add_argument('--list', action='store_true', help='print the cases, one a line')
    parser.add_argument('case', nargs='?')
    options = parser.parse_args()
    cases = sorted(name[len('test_'):] for name in dir(ConsolePages) if name.startswith('test_'))
    if options.list:
        print('\n'.join(cases))
        return 0
    if not options.tool or options.case not in cases:
        parser.error('give --tool and one of: ' + ', '.join(cases))
    TOOL = os.path.abspath(options.tool)
    missing = missing_browser()
    if missing:
        if os.environ.get('LC_REQUIRE_BROWSER') == '1':
            print('browser test %s: %s, and LC_REQUIRE_BROWSER=1' % (options.case, missing), file=sys.stderr)
            return 1
        print('skipped: %s (install chromium chromium-driver python3-selenium)' % missing)
        return SKIPPED
    suite = unittest.TestSuite([ConsolePages('test_' + options.case)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
