"""The web console in a real browser: Debian's headless Chromium driven by Selenium, against the
gateway with the emulator and a real Mosquitto. With PELTA_WEB_SCREENSHOTS=DIR, the screenshots at
desktop and phone width are written there (docs/images for the docs)."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from gwtest import CLI, Broker, Gateway, GatewayCase, Sim, wait_until
from webtest import Client, HttpCase, http_port, read_back_setting

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    HAVE_SELENIUM = True
except ImportError:
    HAVE_SELENIUM = False

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
SHOTS = os.environ.get("PELTA_WEB_SCREENSHOTS", "")


NEEDS = (HAVE_SELENIUM and CHROMIUM and DRIVER, "needs python3-selenium, chromium and chromium-driver (scripts/setup.sh test)")


def chromium(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1280,860", "--no-first-run", "--disable-extensions", f"--user-data-dir={profile}"]:
        opts.add_argument(a)
    browser = webdriver.Chrome(service=Service(executable_path=DRIVER), options=opts)
    browser.implicitly_wait(0)
    return browser


@unittest.skipUnless(*NEEDS)
class BrowserTest(HttpCase):
    # The first tag carries the SGTIN-96 of the Tag Data Standard's worked example, the second an
    # SSCC+, shown as its Digital Link.
    sim_args = ("--iso-tags", "8", "--rate", "100", "--iso-uii", "3074257bf7194e4000001a85",
                "--iso-uii", "f90095201234567891235000")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.profile = tempfile.mkdtemp(prefix="pelta-chromium-")
        try:
            cls.browser = chromium(cls.profile)
        except Exception:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        super().tearDownClass()

    def open(self):
        self.browser.get(f"http://127.0.0.1:{self.port}/")

    def q(self, css):
        return self.browser.find_element(By.CSS_SELECTOR, css)

    def rows(self):
        return [r for r in self.browser.find_elements(By.CSS_SELECTOR, "#viewport .row") if r.is_displayed()]

    def text(self, css):
        return self.q(css).text

    def wait(self, pred, what, timeout=30):
        def ok():
            try:
                return pred()
            except Exception:
                return False
        return wait_until(ok, timeout=timeout, what=what)

    def tab(self, name):
        self.q(f"#tab-{name}").click()

    def test_1_tags_appear_in_the_table(self):
        start = time.monotonic()
        self.open()
        # The table fills from GET /api/tags and the stream, with no reload. How soon is a figure of
        # the benchmark (bench/web, "page"): here, on a loaded machine, only that it comes.
        self.wait(lambda: len(self.rows()) == 8, "eight rows", timeout=20)
        self.assertFalse(self.q("#picker").is_displayed())  # one reader: no picker
        print(f"the table showed the emulator's tags {time.monotonic() - start:.2f} s after the page was opened")
        first = self.rows()[0].find_elements(By.CSS_SELECTOR, "[role=cell]")
        self.assertRegex(first[0].text, r"^[0-9a-f]{24}$")
        self.assertGreater(int(first[2].text), 0)
        # Sorted by count, highest first (once the counts stand still); the filter narrows the rows.
        api = Client(self.port)
        api.session()
        api.post("/api/inventory/stop", {})

        def counts():
            got = [int(r.find_elements(By.CSS_SELECTOR, "[role=cell]")[2].text) for r in self.rows()]
            return got if got == sorted(got, reverse=True) else None
        self.wait(counts, "the rows in the order of their counts", timeout=5)
        api.post("/api/inventory/start", {})
        uii = first[0].text
        self.q("#filter").send_keys(uii[:10])
        self.wait(lambda: len(self.rows()) == 1, "one filtered row")
        self.q("#filter").clear()
        self.q("#filter").send_keys(" ")
        self.wait(lambda: len(self.rows()) == 8, "all rows again")
        self.wait(lambda: "live" in self.text("#stream-badge"), "the live stream")
        epc = self.browser.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('#viewport .row')].filter(r => !r.hidden)"
            ".map(r => [r.children[0].textContent, r.children[1].textContent]))")
        self.assertEqual(epc.get("3074257bf7194e4000001a85"), "urn:epc:id:sgtin:0614141.812345.6789", epc)
        self.assertEqual(epc.get("f90095201234567891235000"), "https://id.gs1.org/00/095201234567891235", epc)
        if SHOTS:
            time.sleep(5)  # a few seconds of the sparkline
            os.makedirs(SHOTS, exist_ok=True)
        # At desktop and phone width: the row's action button shows its whole label beside the whole
        # UII, the sparkline keeps its size in the toolbar, every tab is in sight and every column
        # heading shows whole, its sort arrow included, over its column.
        for name, size, spark in [("desktop", (1280, 860), 280), ("phone", (390, 844), 120)]:
            self.browser.set_window_size(*size)
            time.sleep(1.2)
            fit = self.browser.execute_script("""
              const b = [...document.querySelectorAll('#viewport .row:not([hidden]) .act button')][0];
              const cell = b.parentElement.getBoundingClientRect(), r = b.getBoundingClientRect();
              const s = document.getElementById('spark').getBoundingClientRect();
              const uii = b.closest('.row').children[0];
              const nav = document.getElementById('tabs');
              const cut = [...nav.querySelectorAll('button')].filter(t => {
                const q = t.getBoundingClientRect();
                return q.left < 0 || q.right > document.documentElement.clientWidth || t.scrollWidth > t.clientWidth;
              }).map(t => t.textContent);
              if (nav.scrollWidth > nav.clientWidth) cut.push('the tab bar scrolls');
              const shown = [...document.querySelectorAll('.row.head > span')].filter(h => h.offsetWidth > 0);
              const cells = [...b.closest('.row').children].filter(e => e.offsetWidth > 0);
              const heads = shown.filter((h, i) => h.scrollWidth > h.clientWidth ||
                  Math.abs(h.getBoundingClientRect().left - cells[i].getBoundingClientRect().left) > 1)
                .map(h => h.textContent);
              return [b.textContent, b.scrollWidth <= b.clientWidth, r.right <= cell.right + 0.5,
                      uii.scrollWidth <= uii.clientWidth, Math.round(s.width), Math.round(s.height), cut, heads]""")
            label, whole_label, in_cell, whole_uii, spark_w, spark_h, cut_tabs, cut_heads = fit
            self.assertEqual((label, whole_label, in_cell, whole_uii), ("Actions", True, True, True), name)
            self.assertEqual((cut_tabs, cut_heads), ([], []), name)
            self.assertEqual(spark_w, spark, name)
            self.assertGreaterEqual(spark_h, 32, name)
            if SHOTS:
                self.browser.save_screenshot(os.path.join(SHOTS, f"web-console-{name}.png"))
        self.browser.set_window_size(1280, 860)

    def test_2_stop_and_start(self):
        self.open()
        self.wait(lambda: "running" in self.text("#inv-badge"), "running")
        self.q("#btn-stop").click()
        self.wait(lambda: "stopped" in self.text("#inv-badge"), "stopped")
        c = Client(self.port)
        self.assertEqual(c.get("/api/reader")[2]["inventory"], "stopped")
        self.q("#btn-start").click()
        self.wait(lambda: "running" in self.text("#inv-badge"), "running again")
        self.tab("reader")
        self.wait(lambda: "PELTA-SIM" in self.text("#reader-facts"), "the identity")
        self.wait(lambda: "0x0000" in self.text("#reader-facts"), "the status word")
        self.assertIn("reads", self.text("#reader-counters"))

    def test_3_kill_asks_for_confirmation(self):
        self.open()
        self.wait(lambda: len(self.rows()) == 8, "the rows")
        self.rows()[0].find_element(By.CSS_SELECTOR, ".act button").click()
        self.wait(lambda: self.q("#tag-dialog").is_displayed(), "the tag dialog")
        uii = self.text("#td-uii")  # the rows move with the counts: the dialog names the tag
        self.assertRegex(uii, r"^[0-9a-f]{24}$")
        Select(self.q("#td-action")).select_by_value("kill")
        self.assertIn("cannot be undone", self.text("#td-warning"))
        self.q("#td-password").send_keys("00000001")
        self.q("#td-go").click()
        self.wait(lambda: self.q("#confirm-dialog").is_displayed(), "the confirmation")
        self.assertIn(uii, self.text("#cd-title"))
        self.assertIn("cannot be undone", self.text("#cd-text"))
        self.q("#cd-no").click()
        self.wait(lambda: self.text("#td-result") == "Cancelled.", "cancelled")
        c = Client(self.port)
        self.assertFalse([a for a in c.get("/api/audit")[2]["records"] if a["action"] == "kill"])
        # Confirmed: the kill is sent (the emulator refuses the wrong password) and audited.
        self.q("#td-password").clear()
        self.q("#td-password").send_keys("00000001")
        self.q("#td-go").click()
        self.wait(lambda: self.q("#confirm-dialog").is_displayed(), "the confirmation")
        self.q("#cd-yes").click()
        self.wait(lambda: self.text("#td-result").startswith("Failed:"), "the answer")
        self.assertIn("RC_DEVICE_STATUS", self.text("#td-result"))
        self.q("#td-form button[value=cancel]").click()
        self.tab("audit")
        self.wait(lambda: "kill" in self.text("#audit-list") and uii in self.text("#audit-list"), "the audit record")
        self.tab("tags")

    def test_4_firmware_to_the_end_and_aborted(self):
        d = tempfile.mkdtemp(prefix="pelta-fw-")
        self.addCleanup(shutil.rmtree, d, True)
        small, big = os.path.join(d, "small.bin"), os.path.join(d, "big.bin")
        with open(small, "wb") as f:
            f.write(os.urandom(64 * 1024))
        with open(big, "wb") as f:
            f.write(os.urandom(8_000_000))
        self.open()
        self.tab("firmware")
        self.q("#fw-file").send_keys(small)
        self.q("#fw-send").click()
        self.wait(lambda: self.q("#confirm-dialog").is_displayed(), "the confirmation")
        self.q("#cd-yes").click()
        self.wait(lambda: self.text("#fw-status").startswith("Done"), "the end of the update")
        self.assertEqual(self.q("#fw-progress").get_attribute("value"), "100")
        self.assertIn("64 blocks", self.text("#fw-status"))

        self.q("#fw-file").send_keys(big)
        self.q("#fw-send").click()
        self.wait(lambda: self.q("#confirm-dialog").is_displayed(), "the confirmation")
        self.q("#cd-yes").click()
        self.wait(lambda: "KiB/s" in self.text("#fw-status") and "left" in self.text("#fw-status"), "progress")
        shown = float(self.q("#fw-progress").get_attribute("value"))
        self.q("#fw-abort").click()
        try:
            self.wait(lambda: self.text("#fw-status").startswith("Aborted"), "the abort")
        except AssertionError:
            raise AssertionError(f"status: {self.text('#fw-status')}; {Client(self.port).get('/api/firmware')}")
        self.assertLess(shown, 100)
        self.tab("tags")

    def test_5_a_changed_setting_reaches_the_reader(self):
        if not CLI or not os.path.exists(CLI[-1]):
            self.skipTest("PELTA_CLI is not set: the console reads the setting back")
        self.open()
        self.tab("settings")
        field = self.wait(lambda: self.q("#set-rf-power-first"), "the settings form")
        field.clear()
        field.send_keys("300")
        self.q("#settings-form button[type=submit]").click()
        self.wait(lambda: "range" in self.text("#settings-msg"), "the range check")
        field.clear()
        field.send_keys("19")
        self.q("#settings-form button[type=submit]").click()
        self.wait(lambda: self.text("#settings-msg").startswith("Written: 1"), "written")
        stdout = read_back_setting(self, "rf-power")
        self.assertIn("19", stdout)

    def test_6_keyboard_and_labels(self):
        self.open()
        self.wait(lambda: len(self.rows()) == 8, "the rows")
        # Tabs move with the arrow keys; every input has a label.
        from selenium.webdriver.common.keys import Keys
        self.q("#tab-tags").click()
        self.q("#tab-tags").send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "tab-reader")
        self.assertFalse(self.q("#view-reader").get_attribute("hidden"))
        unlabelled = self.browser.execute_script(
            "return [...document.querySelectorAll('input, select')].filter(e => !e.labels.length && "
            "!e.getAttribute('aria-label')).map(e => e.id)")
        self.assertEqual(unlabelled, [])
        self.q("#tab-tags").click()

    def test_7_a_running_inventory_waits_while_the_link_is_down(self):
        self.open()
        self.wait(lambda: "inventory: running" == self.text("#inv-badge"), "running")
        self.assertIn("ok", self.q("#inv-badge").get_attribute("class"))
        port = self.sim.port
        self.sim.stop()
        try:
            self.wait(lambda: "link: up" != self.text("#link-badge"), "the link down", timeout=60)
            # The gateway keeps the inventory to start it again; the page says it reads nothing now.
            self.wait(lambda: self.text("#inv-badge") == "inventory: waiting for the link", "waiting")
            self.assertEqual(self.q("#inv-badge").get_attribute("class").split(), ["badge", "wait"])
            r = Client(self.port).get("/api/reader")[2]
            self.assertEqual((r["inventory"], r["reading"]), ("running", False), r)
        finally:
            type(self).sim = self.case.keep(Sim(*self.sim_args, port=port))
        self.wait(lambda: self.text("#inv-badge") == "inventory: running", "running with the link back", timeout=60)
        self.assertTrue(Client(self.port).get("/api/reader")[2]["reading"])


@unittest.skipUnless(*NEEDS)
class PickerTest(GatewayCase):
    """Two readers in one gateway: the picker switches the page between them."""

    def test_the_picker_switches_the_table_between_readers(self):
        from test_multi import two_readers
        broker = self.keep(Broker(self.dir).start())
        sims = {"a": self.keep(Sim("--iso-tags", "3", "--rate", "50", "--seed", "5")),
                "b": self.keep(Sim("--iso-tags", "2", "--rate", "50", "--seed", "6"))}
        gw = self.keep(Gateway(self.dir, two_readers(sims["a"].address, sims["b"].address, broker.port, self.spool,
                                                     extra='[http]\nlisten = "127.0.0.1:0"\n')).start())
        port = http_port(gw)
        api = Client(port)
        api.session()
        wait_until(lambda: [len(api.get(f"/api/readers/{r}/tags")[2]["tags"]) for r in "ab"] == [3, 2],
                   what="both readers' tags")
        uiis = {r: sorted(t["uii"] for t in api.get(f"/api/readers/{r}/tags")[2]["tags"]) for r in "ab"}
        profile = tempfile.mkdtemp(prefix="pelta-chromium-")
        browser = chromium(profile)
        try:
            def table():
                return sorted(r.find_elements(By.CSS_SELECTOR, "[role=cell]")[0].text
                              for r in browser.find_elements(By.CSS_SELECTOR, "#viewport .row") if r.is_displayed())

            def shows(rid):
                try:
                    return table() == uiis[rid] and browser.find_element(By.ID, "reader-id").text == rid
                except Exception:
                    return False
            browser.get(f"http://127.0.0.1:{port}/")
            wait_until(lambda: shows("a"), what="reader a's tags")
            pick = Select(browser.find_element(By.ID, "reader-pick"))
            self.assertTrue(browser.find_element(By.ID, "picker").is_displayed())
            self.assertEqual([o.text for o in pick.options], ["a", "b"])
            pick.select_by_value("b")
            wait_until(lambda: shows("b"), what="reader b's tags after the pick")
            self.assertTrue(browser.current_url.endswith("#reader=b"))
            # The reader panel follows; a reload keeps the reader picked.
            browser.find_element(By.ID, "tab-reader").click()
            wait_until(lambda: "b" in browser.find_element(By.ID, "reader-facts").text.split(), what="reader b's panel")
            browser.find_element(By.ID, "tab-tags").click()
            if SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                time.sleep(2)
                browser.save_screenshot(os.path.join(SHOTS, "web-console-readers.png"))  # docs/images
            browser.refresh()
            wait_until(lambda: shows("b"), what="reader b again after a reload")
            self.assertEqual(Select(browser.find_element(By.ID, "reader-pick")).first_selected_option.text, "b")
        finally:
            browser.quit()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
