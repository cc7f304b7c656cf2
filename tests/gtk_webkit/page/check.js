// Drives the window through the bridge and leaves its findings in the memo,
// where the test reads them from notes.json. Waits for the test's go-ahead
// (the start-up entry appearing) before minimising and closing.
// A classic script, as the real front-end is built: pages opened from a file get
// no reach into other local files.
(async () => {
const api = window.quillmoor.api;
const report = {};
const show = () => { document.getElementById("report").textContent = JSON.stringify(report, null, 2); };
const until = async (test) => {
  const deadline = Date.now() + 20000;
  while (!test()) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return true;
};
const size = () => [window.innerWidth, window.innerHeight];

try {
  const states = await Promise.all(Array.from({ length: 20 }, () => api.get_state()));
  report.concurrent = states.filter((s) => s && s.schema_version === 2).length;
  report.failure = await api.update_todo("missing-id", {}).then(() => "resolved", (e) => e.message);
  report.unknownCall = typeof api.no_such_call;

  report.resized = await api.resize_window(900, 700, 40, 30);
  report.resizedSeen = await until(() => innerWidth === 900 && innerHeight === 700);
  report.clamped = await api.resize_window(500, 300, 40, 30);
  report.clampedSeen = await until(() => innerWidth === 760 && innerHeight === 560);
  report.afterClamp = size();

  report.maximize = await api.window_action("maximize");
  report.maximizedSeen = await until(() => innerWidth === screen.width && innerHeight === screen.height);
  report.maximizedSize = size();
  report.restore = await api.window_action("maximize");
  report.restoredSeen = await until(() => innerWidth === 760 && innerHeight === 560);
  report.restoredSize = size();
  report.badAction = await api.window_action("restore");

  // Links never take the window away from the page: a web link opens in the
  // desktop's browser instead.
  const link = document.createElement("a");
  link.href = "https://example.invalid/clicked";
  document.body.appendChild(link);
  link.click();
} catch (e) {
  report.error = String((e && e.message) || e);
}
show();
await api.save_memo(JSON.stringify(report));

// The test has taken its screenshot once it creates the start-up entry.
let goAhead = false;
while (!goAhead) {
  const state = await api.get_state();
  goAhead = state.settings.startup_enabled;
  if (!goAhead) await new Promise((resolve) => setTimeout(resolve, 100));
}
await api.save_memo(JSON.stringify({ ...report, minimize: await api.window_action("minimize") }));
await api.window_action("close");
})();
