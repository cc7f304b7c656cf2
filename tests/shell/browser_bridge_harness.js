// Runs the served bridge script the way a browser tab would (fetch with this
// page's Origin) and prints what the page would see, as JSON.
const vm = require("vm");
const [origin, token, source] = [process.argv[2], process.argv[3], require("fs").readFileSync(process.argv[4], "utf8")];

function tab(address, stored) {
  const storage = new Map(stored ? [["quillmoor.token", stored]] : []);
  const page = {
    location: new URL(address),
    URLSearchParams,
    replaced: null,
    sessionStorage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, v) },
    fetch: (url, init) => fetch(new URL(url, origin), { ...init, headers: { ...init.headers, Origin: origin } }),
  };
  page.history = { state: null, replaceState: (state, title, url) => { page.replaced = url; } };
  page.window = page;
  vm.runInNewContext(source, page);
  return { page, storage };
}

(async () => {
  const out = {};
  const { page, storage } = tab(origin + "/?token=" + token + "&view=2#top");
  const api = page.quillmoor.api;
  out.addressAfter = page.replaced;
  out.tokenKept = storage.get("quillmoor.token") === token;
  out.frozen = Object.isFrozen(api) && Object.isFrozen(page.quillmoor);
  const states = await Promise.all(Array.from({ length: 20 }, () => api.get_state()));
  out.concurrent = states.filter((s) => s.schema_version === 2).length;
  out.failure = await api.update_todo("missing", {}).then(() => "resolved", (e) => e.message);
  out.memo = (await api.save_memo("备忘 ✓")).memo;

  const reloaded = tab(origin + "/", token).page;  // a reload finds the token in the tab's storage
  out.reloaded = (await reloaded.quillmoor.api.get_state()).memo;
  const stranger = tab(origin + "/", "0".repeat(64)).page;
  out.stranger = await stranger.quillmoor.api.get_state().then(() => "resolved", (e) => e.message);
  console.log(JSON.stringify(out));
})().catch((e) => { console.log(JSON.stringify({ crashed: String(e) })); });
