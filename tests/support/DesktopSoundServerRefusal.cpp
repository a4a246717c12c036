// The session manager's refusal of a stream, sent by the test: WirePlumber, finding no sink for
// a new playback stream, sends its client the error "no node available" on the stream's node.
// The test does the same through PipeWire's client interface, at the moment it chooses.
#include "DesktopSoundServer.h"

#include <cerrno>
#include <cstring>
#include <pipewire/pipewire.h>

namespace {

struct Refusal {
  pw_main_loop* loop = nullptr;
  QByteArray nodeName;
  uint32_t nodeId = SPA_ID_INVALID;
  uint32_t clientId = SPA_ID_INVALID;
  int syncSeq = -1;
};

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events {};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global
      = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
          auto* r = static_cast<Refusal*>(data);
          if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
          const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
          const char* client = spa_dict_lookup(props, PW_KEY_CLIENT_ID);
          if (!name || !client || r->nodeName != name) return;
          r->nodeId = id;
          r->clientId = uint32_t(std::atoi(client));
        };
  return events;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events events {};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = [](void* data, uint32_t id, int seq) {
    auto* r = static_cast<Refusal*>(data);
    if (id == PW_ID_CORE && seq == r->syncSeq) pw_main_loop_quit(r->loop);
  };
  return events;
}();

} // namespace

bool DesktopSoundServer::refuseStream(const QString& nodeName) const {
  if (m_kind != Kind::PipeWire) return false;
  pw_init(nullptr, nullptr);
  Refusal r;
  r.nodeName = nodeName.toUtf8();
  r.loop = pw_main_loop_new(nullptr);
  // This process reaches the server through useFromThisProcess().
  pw_context* context = pw_context_new(pw_main_loop_get_loop(r.loop), nullptr, 0);
  pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
  bool sent = false;
  if (core) {
    spa_hook coreHook {}, registryHook {};
    pw_core_add_listener(core, &coreHook, &kCoreEvents, &r);
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryHook, &kRegistryEvents, &r);
    // Every global is announced before the answer to this sync.
    r.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    pw_main_loop_run(r.loop);
    if (r.nodeId != SPA_ID_INVALID) {
      auto* client = static_cast<pw_client*>(
          pw_registry_bind(registry, r.clientId, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
      if (client) {
        pw_client_error(client, r.nodeId, -ENOENT, "no node available");
        // Sent once the server answered what followed it.
        r.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        pw_main_loop_run(r.loop);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(client));
        sent = true;
      }
    }
    spa_hook_remove(&registryHook);
    spa_hook_remove(&coreHook);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_core_disconnect(core);
  }
  if (context) pw_context_destroy(context);
  pw_main_loop_destroy(r.loop);
  return sent;
}
