// pelta-gateway web console: plain JavaScript, no framework, no network beyond this gateway.
"use strict";

const $ = (id) => document.getElementById(id);
const state = {
  csrf: "",
  tags: new Map(),      // uii -> {uii, epc, count, rate, first, last, arrived, departed, prev}
  order: [],            // the filtered and sorted rows
  sortKey: "count",
  sortDir: -1,
  filter: "",
  dirty: true,          // the order must be computed again
  lastSort: 0,
  rates: [],            // reads a second, the last 60 seconds
  readsThisSecond: 0,
  lastEventId: "",
  source: null,
  fwRunning: false,
  fwEvents: 0,          // firmware events received, so that a late upload answer overwrites none
  reader: "",           // the reader shown, when the gateway serves several; "" for the first
};
const ROW = 30;

// ---- the API ----------------------------------------------------------------------------------

// A reader's path: /api/tags of the reader picked is /api/readers/ID/tags (and /api/reader is
// /api/readers/ID); the gateway's own paths stay.
function readerPath(path) {
  if (!state.reader || !path.startsWith("/api/") || /^\/api\/(session|readers|openapi)/.test(path)) return path;
  const base = "/api/readers/" + encodeURIComponent(state.reader);
  return /^\/api\/reader(\?|$)/.test(path) ? base + path.slice(11) : base + path.slice(4);
}

async function api(method, path, body, type) {
  const opts = { method, headers: {}, credentials: "same-origin" };
  if (method !== "GET") opts.headers["X-CSRF-Token"] = state.csrf;
  if (body !== undefined) {
    if (type) { opts.headers["Content-Type"] = type; opts.body = body; }
    else { opts.headers["Content-Type"] = "application/json"; opts.body = JSON.stringify(body); }
  }
  const res = await fetch(readerPath(path), opts);
  const text = await res.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (e) { data = { detail: text }; }
  if (!res.ok) {
    const err = new Error((data && (data.detail || data.title)) || res.statusText);
    err.status = res.status;
    err.problem = data;
    throw err;
  }
  return data;
}

function problemText(e) {
  const p = e.problem || {};
  return p.name ? `${p.detail} (${p.name}, code ${p.code})` : e.message;
}

// ---- sign-in ----------------------------------------------------------------------------------

async function start() {
  try {
    const s = await api("GET", "/api/session");
    state.csrf = s.csrf;
    $("signout").hidden = !s.auth_required;
    showReader(s.reader);
    $("signin").hidden = true;
    $("tabs").hidden = false;
    $("main").hidden = false;
    await loadPicker();
    await loadTags();
    openStream();
    refreshReader();
    setInterval(refreshReader, 2000);
    setInterval(tick, 1000);
    loadAudit();
  } catch (e) {
    if (e.status === 401) {
      $("signin").hidden = false;
      $("si-token").focus();
    } else {
      document.body.insertAdjacentHTML("beforeend", "<p class='error'>The gateway did not answer.</p>");
    }
  }
}

function showReader(id) {
  $("reader-id").textContent = id;
  document.title = `${id} · pelta-gateway`;
}

// The reader picker, shown only when the gateway serves several readers. The choice is kept in
// the address (#reader=ID), so that a reload or a link shows the same reader.
async function loadPicker() {
  const r = await api("GET", "/api/readers");
  const pick = $("reader-pick");
  if (r.readers.length < 2) { $("picker").hidden = true; return; }
  pick.replaceChildren();
  for (const one of r.readers) {
    const o = document.createElement("option");
    o.value = one.id;
    o.textContent = one.id;
    pick.append(o);
  }
  const wanted = new URLSearchParams(location.hash.slice(1)).get("reader");
  const ids = r.readers.map((x) => x.id);
  state.reader = ids.includes(wanted) ? wanted : ids[0];
  pick.value = state.reader;
  showReader(state.reader);
  $("picker").hidden = false;
}

// Everything shown is the reader's own: it is emptied and loaded again for the reader picked.
async function switchReader(id) {
  state.reader = id;
  history.replaceState(null, "", "#reader=" + encodeURIComponent(id));
  showReader(id);
  if (state.source) { state.source.close(); state.source = null; }
  state.tags.clear();
  state.lastEventId = "";
  state.rates = [];
  state.readsThisSecond = 0;
  state.dirty = true;
  $("settings-fields").replaceChildren();
  $("log-text").textContent = "";
  $("audit-list").replaceChildren();
  render();
  await loadTags();
  openStream();
  refreshReader();
  loadAudit();
  if (!$("view-settings").hidden) loadSettings();
}

$("signin-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const token = $("si-token").value;
  const body = token ? { token } : { user: $("si-user").value, password: $("si-password").value };
  try {
    await api("POST", "/api/session", body);
    $("si-token").value = ""; $("si-password").value = "";
    start();
  } catch (e) {
    $("signin-error").textContent = problemText(e);
  }
});
$("signout").addEventListener("click", async () => {
  try { await api("DELETE", "/api/session"); } finally { location.reload(); }
});

// ---- tabs -------------------------------------------------------------------------------------

const tabs = [...document.querySelectorAll('[role="tab"]')];
function selectTab(tab) {
  for (const t of tabs) {
    const on = t === tab;
    t.setAttribute("aria-selected", on);
    t.tabIndex = on ? 0 : -1;
    $(t.getAttribute("aria-controls")).hidden = !on;
  }
  tab.focus();
  if (tab.id === "tab-settings" && !$("settings-fields").childElementCount) loadSettings();
  if (tab.id === "tab-tags") render();
}
for (const t of tabs) {
  t.addEventListener("click", () => selectTab(t));
  t.addEventListener("keydown", (ev) => {
    const i = tabs.indexOf(t);
    if (ev.key === "ArrowRight") selectTab(tabs[(i + 1) % tabs.length]);
    else if (ev.key === "ArrowLeft") selectTab(tabs[(i + tabs.length - 1) % tabs.length]);
    else if (ev.key === "Home") selectTab(tabs[0]);
    else if (ev.key === "End") selectTab(tabs[tabs.length - 1]);
  });
}

// ---- the tag table ------------------------------------------------------------------------------

function fmtTime(ms) {
  if (!ms) return "";
  const d = new Date(ms);
  return d.toLocaleTimeString([], { hour12: false });
}

async function loadTags() {
  const r = await api("GET", "/api/tags");
  for (const t of r.tags) {
    state.tags.set(t.uii, { uii: t.uii, epc: t.epc || "", count: t.count, rate: 0, prev: t.count,
      first: Date.parse(t.first_seen), last: Date.parse(t.last_seen), arrived: 0, departed: 0 });
  }
  state.lastEventId = r.last_event_id;
  state.dirty = true;
  render();
}

function openStream() {
  if (state.source) state.source.close();
  const url = readerPath("/api/reads") + (state.lastEventId ? "?after=" + encodeURIComponent(state.lastEventId) : "");
  const src = new EventSource(url);
  state.source = src;
  src.onopen = () => setBadge("stream-badge", "stream: live", "ok");
  src.onerror = () => setBadge("stream-badge", "stream: reconnecting", "bad");
  src.addEventListener("read", (ev) => {
    const r = JSON.parse(ev.data);
    const now = Date.now();
    let t = state.tags.get(r.uii);
    if (!t) {
      t = { uii: r.uii, epc: r.epc || "", count: 0, rate: 0, prev: 0, first: now, last: now, arrived: now, departed: 0 };
      state.tags.set(r.uii, t);
      state.dirty = true;
    }
    t.count++;
    t.last = now;
    t.departed = 0;
    state.readsThisSecond++;
    if (state.sortKey === "count" || state.sortKey === "last") state.dirty = true;
    schedule();
  });
  src.addEventListener("arrive", (ev) => {
    const e = JSON.parse(ev.data);
    const t = state.tags.get(e.uii);
    if (t) { t.arrived = Date.now(); t.departed = 0; }
    schedule();
  });
  src.addEventListener("depart", (ev) => {
    const e = JSON.parse(ev.data);
    const t = state.tags.get(e.uii);
    if (t) t.departed = Date.now();
    schedule();
  });
  src.addEventListener("tag", (ev) => {
    const e = JSON.parse(ev.data);
    const t = state.tags.get(e.uii);
    if (t && e.epc) { t.epc = e.epc; schedule(); }
  });
  src.addEventListener("gap", () => { state.tags.clear(); loadTags(); });
  src.addEventListener("firmware", (ev) => { state.fwEvents++; showFirmware(JSON.parse(ev.data)); });
  src.addEventListener("audit", (ev) => addAudit(JSON.parse(ev.data), true));
}

let pending = false;
function schedule() {
  if (!pending) { pending = true; requestAnimationFrame(() => { pending = false; render(); }); }
}

function sortValue(t, k) {
  return k === "uii" ? t.uii : k === "epc" ? t.epc : k === "rate" ? t.rate : k === "first" ? t.first : k === "last" ? t.last : t.count;
}

function computeOrder() {
  const f = state.filter;
  const rows = [];
  for (const t of state.tags.values()) {
    if (!f || t.uii.includes(f) || t.epc.toLowerCase().includes(f)) rows.push(t);
  }
  const k = state.sortKey, d = state.sortDir;
  rows.sort((a, b) => {
    const x = sortValue(a, k), y = sortValue(b, k);
    return (x < y ? -1 : x > y ? 1 : a.uii < b.uii ? -1 : 1) * d;
  });
  state.order = rows;
  state.dirty = false;
  state.lastSort = performance.now();
}

// Only the rows in view (and a few around them) exist in the page: 10,000 tags cost as much as 30.
const pool = [];
function render() {
  if ($("view-tags").hidden) return;
  const now = performance.now();
  // A changing sort (counts under a flood) is computed again at most four times a second.
  if (state.dirty && (now - state.lastSort > 250 || state.order.length === 0)) computeOrder();
  else if (state.dirty) schedule();
  const vp = $("viewport");
  const n = state.order.length;
  $("spacer").style.height = `${n * ROW}px`;
  $("table").setAttribute("aria-rowcount", n + 1);
  $("tag-count").textContent = `${state.tags.size} tag${state.tags.size === 1 ? "" : "s"}` + (state.filter ? `, ${n} shown` : "");
  const first = Math.max(0, Math.floor(vp.scrollTop / ROW) - 5);
  const last = Math.min(n, Math.ceil((vp.scrollTop + vp.clientHeight) / ROW) + 5);
  const wall = Date.now();
  let used = 0;
  for (let i = first; i < last; i++, used++) {
    let row = pool[used];
    if (!row) {
      row = document.createElement("div");
      row.className = "row";
      row.setAttribute("role", "row");
      for (let c = 0; c < 7; c++) {
        const cell = document.createElement("span");
        cell.setAttribute("role", "cell");
        if (c === 0) cell.className = "uii";
        if (c === 2 || c === 3) cell.className = "num";
        row.appendChild(cell);
      }
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = "Actions";
      b.addEventListener("click", () => openTagDialog(row.dataset.uii));
      row.lastChild.className = "act";
      row.lastChild.appendChild(b);
      vp.appendChild(row);
      pool.push(row);
    }
    const t = state.order[i];
    row.hidden = false;
    row.dataset.uii = t.uii;
    row.style.top = `${i * ROW}px`;
    row.setAttribute("aria-rowindex", i + 2);
    const c = row.children;
    if (c[0].textContent !== t.uii) { c[0].textContent = t.uii; c[0].title = t.uii; }
    c[1].textContent = t.epc;
    c[2].textContent = t.count;
    c[3].textContent = t.rate.toFixed(1);
    c[4].textContent = fmtTime(t.first);
    c[5].textContent = fmtTime(t.last);
    c[6].firstChild.setAttribute("aria-label", `Actions for tag ${t.uii}`);
    row.classList.toggle("arrived", wall - t.arrived < 2000);
    row.classList.toggle("departed", t.departed > 0);
  }
  for (let i = used; i < pool.length; i++) pool[i].hidden = true;
}

$("viewport").addEventListener("scroll", schedule, { passive: true });
$("viewport").addEventListener("keydown", (ev) => {
  const vp = $("viewport");
  if (ev.key === "ArrowDown") vp.scrollTop += ROW;
  else if (ev.key === "ArrowUp") vp.scrollTop -= ROW;
  else return;
  ev.preventDefault();
});
$("filter").addEventListener("input", (ev) => { state.filter = ev.target.value.trim().toLowerCase(); state.dirty = true; state.lastSort = 0; schedule(); });
for (const b of document.querySelectorAll("[data-sort]")) {
  b.addEventListener("click", () => {
    const k = b.dataset.sort;
    state.sortDir = state.sortKey === k ? -state.sortDir : (k === "uii" || k === "epc" ? 1 : -1);
    state.sortKey = k;
    for (const h of document.querySelectorAll(".row.head [aria-sort]")) h.setAttribute("aria-sort", "none");
    b.parentElement.setAttribute("aria-sort", state.sortDir > 0 ? "ascending" : "descending");
    state.dirty = true; state.lastSort = 0;
    schedule();
  });
}

// Once a second: each tag's rate, the sparkline, and departed tags leave after 3 s.
function tick() {
  const now = Date.now();
  for (const [uii, t] of state.tags) {
    t.rate = t.rate * 0.5 + (t.count - t.prev) * 0.5;
    t.prev = t.count;
    if (t.departed && now - t.departed > 3000) { state.tags.delete(uii); state.dirty = true; }
  }
  if (state.sortKey === "rate") state.dirty = true;
  state.rates.push(state.readsThisSecond);
  if (state.rates.length > 60) state.rates.shift();
  $("rate").textContent = `${state.readsThisSecond} reads/s`;
  state.readsThisSecond = 0;
  drawSpark();
  schedule();
}

function drawSpark() {
  const c = $("spark");
  // The canvas's pixels follow its size on the screen (the phone's is smaller) and the density.
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(c.clientWidth * dpr)), h = Math.max(1, Math.round(c.clientHeight * dpr));
  if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
  const g = c.getContext("2d");
  const max = Math.max(1, ...state.rates) * 1.25;
  g.clearRect(0, 0, w, h);
  g.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue("--accent");
  g.lineWidth = 1.5 * dpr;
  g.beginPath();
  const n = state.rates.length;
  // The newest second at the right edge; the seconds so far fill the width (at least 10 of them,
  // up to the minute kept).
  const span = Math.max(n - 1, 10);
  const pad = 2 * dpr;
  state.rates.forEach((v, i) => {
    const x = w - pad - ((n - 1 - i) / span) * (w - 2 * pad), y = h - pad - (v / max) * (h - 2 * pad);
    i ? g.lineTo(x, y) : g.moveTo(x, y);
  });
  g.stroke();
  g.lineTo(w - pad, h);
  g.lineTo(w - pad - ((n - 1) / span) * (w - 2 * pad), h);
  g.closePath();
  g.globalAlpha = 0.15;
  g.fillStyle = g.strokeStyle;
  g.fill();
  g.globalAlpha = 1;
}

// ---- the reader --------------------------------------------------------------------------------

function setBadge(id, text, cls) {
  const b = $(id);
  b.textContent = text;
  b.className = "badge " + (cls || "");
}

function facts(dl, pairs) {
  dl.replaceChildren();
  for (const [k, v] of pairs) {
    const dt = document.createElement("dt"), dd = document.createElement("dd");
    dt.textContent = k; dd.textContent = v === null || v === undefined || v === "" ? "—" : v;
    dl.append(dt, dd);
  }
}

async function refreshReader() {
  try {
    const r = await api("GET", "/api/reader" + ($("view-reader").hidden ? "" : "?status=1"));
    setBadge("link-badge", `link: ${r.link}`, r.link === "up" ? "ok" : "bad");
    // A running inventory with the link down reads nothing: it waits, and starts again with the link.
    const waiting = r.inventory === "running" && r.link !== "up";
    setBadge("inv-badge", waiting ? "inventory: waiting for the link" : `inventory: ${r.inventory}`,
             waiting ? "wait" : r.inventory === "running" ? "ok" : "");
    facts($("reader-facts"), [
      ["Reader", r.id], ["Identity", r.identity && r.identity.text], ["Air interface", r.air],
      ["Link", r.link], ["Inventory", waiting ? "running once the link is up (waiting for the link)" : r.inventory],
      ["Status word", r.status_word === null || r.status_word === undefined ? null : "0x" + r.status_word.toString(16).padStart(4, "0")],
      ["Broker", r.broker], ["Last error", r.last_error], ["Gateway", r.gateway],
    ]);
    facts($("reader-counters"), Object.entries(r.counters));
  } catch (e) {
    setBadge("link-badge", "link: gateway unreachable", "bad");
    setBadge("inv-badge", "inventory: unknown", "wait");
  }
}

async function inventory(what) {
  try {
    await api("POST", `/api/inventory/${what}`, {});
  } catch (e) {
    alert(`Could not ${what} the inventory: ${problemText(e)}`);
  }
  refreshReader();
}
for (const [id, what] of [["btn-start", "start"], ["btn-stop", "stop"], ["btn-start2", "start"], ["btn-stop2", "stop"]]) {
  $(id).addEventListener("click", () => inventory(what));
}

// ---- confirmation -------------------------------------------------------------------------------

function confirmAction(title, text, yes) {
  return new Promise((resolve) => {
    const d = $("confirm-dialog");
    $("cd-title").textContent = title;
    $("cd-text").textContent = text;
    $("cd-yes").textContent = yes;
    d.returnValue = "";
    d.addEventListener("close", () => resolve(d.returnValue === "yes"), { once: true });
    d.showModal();
  });
}

// ---- tag actions --------------------------------------------------------------------------------

const actionFields = {
  read: [["bank", "Bank (0 reserved, 1 UII, 2 TID, 3 user)", 0, 3, 3], ["address", "Word address", 0, 65535, 0], ["count", "Words", 1, 123, 2]],
  write: [["bank", "Bank", 0, 3, 3], ["address", "Word address", 0, 65535, 0], ["data", "Data (hex, whole words)", null]],
  lock: [["first", "Lock byte 1", 0, 255, 0], ["second", "Lock byte 2", 0, 255, 0]],
  permalock: [["bank", "Bank", 0, 3, 3], ["block", "First block", 0, 65535, 0], ["mask", "Mask (hex, 2 bytes a block)", null]],
  kill: [],
};
const irreversible = { lock: "Locking can make memory unwritable for good.", permalock: "A permalock cannot be undone.", kill: "A killed tag never answers again. This cannot be undone." };

function openTagDialog(uii) {
  $("td-uii").textContent = uii;
  $("td-title").textContent = "Tag action";
  $("td-result").textContent = "";
  $("td-action").value = "read";
  buildActionFields();
  $("tag-dialog").showModal();
}

function buildActionFields() {
  const a = $("td-action").value;
  const box = $("td-fields");
  box.replaceChildren();
  for (const [name, label, min, max, def] of actionFields[a]) {
    const l = document.createElement("label");
    l.textContent = label + " ";
    const i = document.createElement("input");
    i.name = name;
    i.id = "td-f-" + name;
    if (min === null) { i.pattern = "([0-9A-Fa-f]{4})+"; i.required = true; i.placeholder = "e.g. 1234abcd"; }
    else { i.type = "number"; i.min = min; i.max = max; i.value = def; i.required = true; }
    l.appendChild(i);
    box.appendChild(l);
  }
  $("td-password").required = a === "kill";
  $("td-warning").hidden = !irreversible[a];
  $("td-warning").textContent = irreversible[a] || "";
  $("td-go").textContent = a === "read" ? "Read" : a === "write" ? "Write" : a[0].toUpperCase() + a.slice(1) + "…";
  $("td-go").className = irreversible[a] ? "danger" : "";
}
$("td-action").addEventListener("change", buildActionFields);

$("td-form").addEventListener("submit", async (ev) => {
  if (ev.submitter && ev.submitter.value === "cancel") return;
  ev.preventDefault();
  const form = $("td-form");
  if (!form.reportValidity()) return;
  const a = $("td-action").value, uii = $("td-uii").textContent;
  if (irreversible[a] && !(await confirmAction(`${a[0].toUpperCase() + a.slice(1)} tag ${uii}?`, irreversible[a], a[0].toUpperCase() + a.slice(1) + " the tag"))) {
    $("td-result").textContent = "Cancelled.";
    return;
  }
  const body = {};
  for (const i of $("td-fields").querySelectorAll("input")) body[i.name] = i.type === "number" ? Number(i.value) : i.value;
  if ($("td-password").value) body.password = $("td-password").value;
  $("td-result").textContent = "Working…";
  try {
    const r = await api("POST", `/api/tags/${encodeURIComponent(uii)}/${a}`, body);
    $("td-result").textContent = a === "read" ? `data: ${r.data}` : "Done.";
  } catch (e) {
    $("td-result").textContent = `Failed: ${problemText(e)}`;
  }
  $("td-password").value = "";
});

// ---- settings -----------------------------------------------------------------------------------

async function loadSettings() {
  const msg = $("settings-msg");
  try {
    const [schema, values] = await Promise.all([api("GET", "/api/settings?schema=1"), api("GET", "/api/settings")]);
    const box = $("settings-fields");
    box.replaceChildren();
    for (const s of schema.settings) {
      if (!values.settings[s.name]) continue; // this reader does not answer for it
      const fs = document.createElement("fieldset");
      const lg = document.createElement("legend");
      lg.textContent = `${s.name} — ${s.help}`;
      fs.appendChild(lg);
      for (const f of s.fields) {
        const l = document.createElement("label");
        l.textContent = `${f.name} (${f.min}–${f.max}${f.set_only ? ", sent with a change, not read back" : ""}) `;
        const i = document.createElement("input");
        i.type = "number"; i.min = f.min; i.max = f.max; i.step = 1; i.required = true;
        i.id = `set-${s.name}-${f.name}`;
        i.dataset.setting = s.name; i.dataset.field = f.name;
        i.value = f.set_only ? 0 : values.settings[s.name][f.name];
        i.dataset.orig = i.value;
        l.appendChild(i);
        fs.appendChild(l);
      }
      box.appendChild(fs);
    }
    msg.textContent = "Read from the reader.";
  } catch (e) {
    msg.textContent = `Could not read the settings: ${problemText(e)}`;
  }
}

$("settings-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const form = $("settings-form"), msg = $("settings-msg");
  if (!form.reportValidity()) { msg.textContent = "Fix the marked values: each has its range."; return; }
  const settings = {};
  for (const i of form.querySelectorAll("input[data-setting]")) {
    if (i.value === i.dataset.orig) continue;
    const s = i.dataset.setting;
    if (!settings[s]) {
      settings[s] = {};
      for (const j of form.querySelectorAll(`input[data-setting="${s}"]`)) settings[s][j.dataset.field] = Number(j.value);
    }
  }
  const save = $("set-save").checked;
  if (!Object.keys(settings).length && !save) { msg.textContent = "Nothing changed."; return; }
  msg.textContent = "Writing…";
  try {
    const r = await api("PUT", "/api/settings", { settings, save });
    for (const i of form.querySelectorAll("input[data-setting]")) {
      const v = (r.settings[i.dataset.setting] || {})[i.dataset.field];
      if (v !== undefined) i.value = v;
      i.dataset.orig = i.value;
    }
    msg.textContent = `Written: ${r.written} setting(s)${r.saved ? ", saved on the reader" : ""}.`;
  } catch (e) {
    msg.textContent = `Not written: ${problemText(e)}`;
  }
});
$("btn-reload").addEventListener("click", loadSettings);
$("btn-restore").addEventListener("click", async () => {
  if (!(await confirmAction("Restore the stored settings?", "The reader brings back the settings it has stored; what was changed since is lost.", "Restore"))) return;
  try {
    await api("PUT", "/api/settings", { restore: true });
    await loadSettings();
    $("settings-msg").textContent = "Restored the stored settings.";
  } catch (e) {
    $("settings-msg").textContent = `Not restored: ${problemText(e)}`;
  }
});

// ---- firmware -----------------------------------------------------------------------------------

function fmtSeconds(s) {
  s = Math.round(s);
  return s >= 60 ? `${Math.floor(s / 60)} min ${s % 60} s` : `${s} s`;
}

function showFirmware(p) {
  const bar = $("fw-progress"), st = $("fw-status");
  bar.value = p.percent || 0;
  const running = p.state === "starting" || p.state === "sending" || p.state === "installing";
  state.fwRunning = running;
  $("fw-abort").disabled = !running;
  $("fw-send").disabled = running;
  if (p.state === "sending") {
    st.textContent = `Sending: block ${p.block} of ${p.blocks} (${p.percent} %), ${(p.rate / 1024).toFixed(1)} KiB/s, ${fmtSeconds(p.seconds_left)} left.`;
  } else if (p.state === "installing") {
    st.textContent = "All blocks sent; the reader installs the firmware…";
  } else if (p.state === "done") {
    st.textContent = `Done: ${p.total} bytes in ${p.blocks} blocks. The reader runs the new firmware.`;
  } else if (p.state === "aborted") {
    st.textContent = `Aborted after block ${p.block} of ${p.blocks}. ${p.error || ""}`;
  } else if (p.state === "failed") {
    st.textContent = `Failed: ${p.error}`;
  } else if (p.state === "starting") {
    st.textContent = "Starting the update…";
  }
}

$("fw-form").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const file = $("fw-file").files[0];
  if (!file) { $("fw-status").textContent = "Choose a firmware image first."; return; }
  if (!(await confirmAction("Update the firmware?", `The reader stops reading tags while ${file.name} (${file.size} bytes) is sent and installed.`, "Update"))) return;
  // Upload with XMLHttpRequest: its upload events give the progress of the upload itself.
  const xhr = new XMLHttpRequest();
  xhr.open("POST", readerPath("/api/firmware") + `?format=${encodeURIComponent($("fw-format").value)}&name=${encodeURIComponent(file.name)}`);
  xhr.setRequestHeader("X-CSRF-Token", state.csrf);
  xhr.setRequestHeader("Content-Type", "application/octet-stream");
  const seen = state.fwEvents;
  // The upload's last progress event can come after the update's own first events on the stream
  // (a short image is sent to the reader before the browser reports the upload's end): it must
  // not overwrite them.
  xhr.upload.onprogress = (e) => {
    if (e.lengthComputable && state.fwEvents === seen) {
      $("fw-status").textContent = `Uploading to the gateway: ${Math.round(100 * e.loaded / e.total)} %`;
    }
  };
  xhr.onload = async () => {
    if (xhr.status !== 202) {
      let d = xhr.responseText;
      try { d = JSON.parse(d).detail; } catch (e) { /* the text as it is */ }
      $("fw-status").textContent = `Refused: ${d}`;
    } else if (state.fwEvents === seen) {
      // No progress event yet: a short update may have ended before this answer, or before the
      // stream was open. The stream's events come in order, usually soon after this answer: the
      // gateway's state is asked for only when none has come after a moment, so that no late event
      // of the stream follows it (never a "starting" after "done").
      setTimeout(async () => {
        if (state.fwEvents !== seen) return;
        let p;
        try { p = await api("GET", "/api/firmware"); } catch (e) { p = { state: "starting", percent: 0 }; }
        // Events that came while the question was out are newer than its answer.
        if (state.fwEvents === seen) showFirmware(p);
      }, 1500);
    }
  };
  xhr.onerror = () => { $("fw-status").textContent = "The upload failed: the gateway did not answer."; };
  $("fw-send").disabled = true;
  xhr.send(file);
});
$("fw-abort").addEventListener("click", async () => {
  try {
    await api("POST", "/api/firmware/abort", {});
    // The end may have come on the stream before this answer.
    if (state.fwRunning) $("fw-status").textContent = "Aborting at the next block…";
  }
  catch (e) { $("fw-status").textContent = `Could not abort: ${problemText(e)}`; }
});

// ---- device log and audit -------------------------------------------------------------------------

$("btn-log").addEventListener("click", async () => {
  $("log-text").textContent = "Reading…";
  try {
    const r = await api("GET", "/api/log");
    $("log-text").textContent = r.bytes ? r.text : "(the log is empty)";
  } catch (e) {
    $("log-text").textContent = `Could not read the log: ${problemText(e)}`;
  }
});

function addAudit(a, live) {
  const li = document.createElement("li");
  li.textContent = `${a.time} ${a.who}: ${a.action} ${a.detail && a.detail.uii ? a.detail.uii + " " : ""}— ${a.ok ? "done" : "failed: " + (a.error || a.name)}`;
  if (!a.ok) li.className = "bad";
  const list = $("audit-list");
  live ? list.prepend(li) : list.append(li);
}
async function loadAudit() {
  try {
    const r = await api("GET", "/api/audit");
    $("audit-list").replaceChildren();
    for (const a of r.records.slice().reverse()) addAudit(a, false);
  } catch (e) { /* shown again on the next record */ }
}

$("reader-pick").addEventListener("change", (ev) => switchReader(ev.target.value));

start();
