// Asks for a task's reminder as the desktop notification and keeps in the memo
// every action it hands back to the page, asking again after each (a pressed
// notification is gone) up to three; closes the window once the test's go-ahead
// (the start-up entry) appears.
(async () => {
const api = window.quillmoor.api;
const report = { actions: [] };
const save = () => api.save_memo(JSON.stringify(report));
window.addEventListener("quillmoor-reminder", (event) => {
  report.actions.push(event.detail);
  void save().then(() => report.actions.length < 3 && api.notify_task_reminder("任务提醒：写周报", "今天 09:00", "t1"));
});
try {
  report.notified = await api.notify_task_reminder("任务提醒：写周报", "今天 09:00", "t1");
} catch (e) {
  report.error = String((e && e.message) || e);
}
await save();
let goAhead = false;
while (!goAhead) {
  const state = await api.get_state();
  goAhead = state.settings.startup_enabled;
  if (!goAhead) await new Promise((resolve) => setTimeout(resolve, 100));
}
await api.window_action("close");
})();
