// The stand-in store client library: what a player without the store's client gets. It exports every
// entry point of the store client interface and refuses to start, so the runner leaves the store off
// and the steam_* built-ins give their answers for that.
#include "services/store/store_client_api.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT bool store_client_start() { return false; }
STANDIN_EXPORT bool store_client_start_checked() { return false; }
STANDIN_EXPORT store::Client* store_client_object() { return nullptr; }
STANDIN_EXPORT void store_client_run_callbacks() {}
STANDIN_EXPORT void store_client_stop() {}
STANDIN_EXPORT int32_t store_client_user_handle() { return 0; }
STANDIN_EXPORT int32_t store_client_pipe_handle() { return 0; }
STANDIN_EXPORT void store_client_register_callback(store::CallbackBase*, int32_t) {}
STANDIN_EXPORT void store_client_unregister_callback(store::CallbackBase*) {}
STANDIN_EXPORT void store_client_register_call_result(store::CallbackBase*, uint64_t) {}
STANDIN_EXPORT void store_client_unregister_call_result(store::CallbackBase*, uint64_t) {}
