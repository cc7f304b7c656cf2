/*
 * Builds the bridge scripts as JavaScript source by concatenation. Each entry function opens an
 * immediately invoked function and defines a transport `post(call, args)`, and publish_api appends
 * one method per call name and closes that function. The WebKit script posts to a message handler
 * and can add press-to-drag; the browser script sends HTTP requests with a bearer token.
 */
#include "shell/page_scripts.h"

#include "core/json.h"

namespace quillmoor::shell {

namespace {

// Passing the names as a JSON array literal lets the script loop over them without quoting each
// name by hand.
std::string names_json(const std::vector<std::string>& call_names) {
  json::array names;
  for (const auto& name : call_names) names.emplace_back(name);
  return core::to_json_compact(names);
}

// Shared tail: builds the frozen api from `post(call, args)` and publishes it.
// Arguments pass through JSON so the bridge only ever sees JSON data.
std::string publish_api(const std::vector<std::string>& call_names) {
  // The text ends with `})();`, closing the function the caller opened, so it must come last.
  // defineProperty without writable or configurable makes window.quillmoor neither reassignable
  // nor deletable.
  return R"JS(
  const api = {};
  for (const name of )JS" +
         names_json(call_names) + R"JS() {
    api[name] = function (...args) {
      let plain;
      try {
        plain = JSON.parse(JSON.stringify(args));
      } catch (failure) {
        return Promise.reject(failure);
      }
      return post(name, plain);
    };
  }
  Object.defineProperty(window, ")JS" +
         std::string(kBridgeNamespace) + R"JS(", {
    value: Object.freeze({ api: Object.freeze(api) }),
    enumerable: true,
  });
})();
)JS";
}

// Where a press must not move the window: controls, links, editable text and
// anything a page marks with data-no-drag, plus text itself, which stays selectable.
constexpr const char* kEasyDrag = R"JS(
  const interactive = 'a[href], button, input, textarea, select, option, label, summary, ' +
      'video, audio, iframe, [contenteditable]:not([contenteditable="false"]), [draggable="true"], ' +
      '[role="button"], [role="link"], [role="textbox"], [role="slider"], [role="checkbox"], ' +
      '[role="tab"], [role="menuitem"], [role="option"], [data-no-drag]';
  const pressOnText = (event) => {
    if (!document.caretRangeFromPoint) return false;
    const caret = document.caretRangeFromPoint(event.clientX, event.clientY);
    if (!caret || caret.startContainer.nodeType !== Node.TEXT_NODE) return false;
    const text = document.createRange();
    text.selectNodeContents(caret.startContainer);
    for (const box of text.getClientRects()) {
      if (event.clientX >= box.left && event.clientX <= box.right &&
          event.clientY >= box.top && event.clientY <= box.bottom) {
        return true;
      }
    }
    return false;
  };
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1 || event.defaultPrevented) return;
    const root = document.documentElement;
    if (event.clientX >= root.clientWidth || event.clientY >= root.clientHeight) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target || target.closest(interactive) || pressOnText(event)) return;
    handlers[")JS";

}  // namespace

std::string webkit_bridge_script(const std::vector<std::string>& call_names, bool easy_drag) {
  std::string script = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (window.)JS" + std::string(kBridgeNamespace) +
                       R"JS( || !handlers || !handlers[")JS" + kCallHandler + R"JS("]) return;
  const post = (call, args) =>
    handlers[")JS" + kCallHandler +
                       R"JS("].postMessage({ call: call, args: args }).catch((failure) => {
      throw new Error(failure && failure.message !== undefined ? failure.message : String(failure));
    });
)JS";
  // The listener posts null only for a single primary-button press inside the client area, so a
  // press past clientWidth or clientHeight, such as on a scrollbar, starts no drag. Presses on
  // interactive elements or on text are skipped too.
  if (easy_drag) {
    // kEasyDrag stops inside `handlers["`; the drag handler name and the next literal finish that
    // call and close the listener, so these appends must stay in this order.
    script += kEasyDrag;
    script += kDragHandler;
    script += R"JS("].postMessage(null);
  });
)JS";
  }
  return script + publish_api(call_names);
}

// The token from ?token= is kept in sessionStorage and then dropped from the address with
// replaceState, so reloads of the same tab still send it while the address bar no longer shows it.
std::string browser_bridge_script(const std::vector<std::string>& call_names,
                                  const std::string& endpoint) {
  // A fetch that throws means no answer arrived, so the script fires quillmoor-host-gone before
  // rejecting. Otherwise a call succeeds only on an ok status whose JSON has its own result
  // member, and fails with the answer's error string or with a message carrying the HTTP status.
  return R"JS((() => {
  "use strict";
  if (window.)JS" +
         std::string(kBridgeNamespace) + R"JS() return;
  const key = "quillmoor.token";
  const params = new URLSearchParams(location.search);
  let token = params.get("token");
  if (token) {
    try { sessionStorage.setItem(key, token); } catch (ignored) {}
    // Keep the token out of the address bar once it is stored for this tab.
    params.delete("token");
    const query = params.toString();
    history.replaceState(history.state, "",
                         location.pathname + (query ? "?" + query : "") + location.hash);
  } else {
    try { token = sessionStorage.getItem(key); } catch (ignored) {}
  }
  const post = async (call, args) => {
    let response;
    try {
      response = await fetch(")JS" +
         endpoint + R"JS(", {
        method: "POST",
        cache: "no-store",
        headers: { "Content-Type": "application/json", "Authorization": "Bearer " + (token || "") },
        body: JSON.stringify({ call: call, args: args }),
      });
    } catch (failure) {
      // No answer at all: the program has gone away. The page covers itself.
      window.dispatchEvent(new Event("quillmoor-host-gone"));
      throw new Error("程序已退出，无法完成操作");
    }
    let answer = null;
    try { answer = await response.json(); } catch (ignored) {}
    if (response.ok && answer && Object.prototype.hasOwnProperty.call(answer, "result")) {
      return answer.result;
    }
    throw new Error(answer && typeof answer.error === "string" ? answer.error
                                                             : "桥接请求失败：HTTP " + response.status);
  };
)JS" + publish_api(call_names);
}

}  // namespace quillmoor::shell
