/*
 * Holds the page's half of the invoke channel as script text and fills in the key sent with its
 * calls. In the page, invoke turns a command into JSON text, posts it to the native handler and
 * unwraps the reply envelope into a value or a thrown error. listen builds on invoke: it stores
 * the handler under the id the native side returned, and dispatch later looks handlers up by event
 * name, so one that throws does not stop the others. The native message handler must exist before
 * the script runs, because without it the script returns and defines nothing.
 */
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {
namespace {

// Runs at document start in the top frame. It defines nothing on a page of another origin, so a
// foreign page never holds the key.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol !== 'kestrova:' || location.host !== 'app') return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kestrovaInvoke;
  if (!channel) return;
  var key = '@KEY@';
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  function invoke(cmd, args) {
    var message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message.bytes = true;
    } else if (args !== undefined && args !== null) {
      message.args = args;
    }
    // Both ways the message travels as JSON text: the web view's own value conversion does not
    // keep the order of an object's members.
    var text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then(function (reply) {
      var envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (envelope && envelope.ok === true) return envelope.value;
      throw envelope ? envelope.error : 'invalid reply';
    });
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event }).then(function (id) {
      var forEvent = listeners.get(event);
      if (!forEvent) {
        forEvent = new Map();
        listeners.set(event, forEvent);
      }
      forEvent.set(id, handler);
      return function () {
        if (!forEvent.delete(id)) return;
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  function dispatch(event, payload) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  Object.defineProperty(window, '__KESTROVA_DISPATCH__', { value: dispatch });
  Object.defineProperty(window, '__KESTROVA__', { value: Object.freeze({ invoke: invoke, listen: listen }) });

  // The page's title bar: a primary press starts a window drag, except on its controls.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    var region = e.target.closest('[data-kestrova-drag-region]');
    if (!region) return;
    var control = e.target.closest('button, input, select, textarea, a, label, [role="button"], [contenteditable]');
    if (control && region.contains(control)) return;
    invoke('plugin:window|start_dragging').catch(function () {});
  });
})();
)JS";

}  // namespace

// Works on a copy, so the template can serve further calls. The key lands unescaped inside a
// single-quoted script literal: it must hold no quote, backslash or line break.
std::string bridge_script(std::string_view invoke_key) {
    std::string script(kBridge);
    const std::string placeholder = "@KEY@";
    // The template holds the marker once, so one replace is enough. If the marker changed in only
    // one of the two places, find would return npos and replace would throw std::out_of_range.
    script.replace(script.find(placeholder), placeholder.size(), invoke_key);
    return script;
}

}  // namespace kestrova::shell::detail
