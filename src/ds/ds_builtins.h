// The data-structure built-ins, in registration order with their registered argument counts
// (-1: any number). Each has the built-in signature and is registered under its own name.
#pragma once
#include <cstdint>
#include <string>

#include "core/function_entry.h"

// clang-format off
#define DS_BUILTIN_LIST(X)                                                                            \
  X(ds_set_precision, 1) X(ds_exists, 2)                                                              \
  X(ds_stack_create, 0) X(ds_stack_destroy, 1) X(ds_stack_clear, 1) X(ds_stack_copy, 2)               \
  X(ds_stack_size, 1) X(ds_stack_empty, 1) X(ds_stack_push, -1) X(ds_stack_pop, 1) X(ds_stack_top, 1) \
  X(ds_stack_write, 1) X(ds_stack_read, 2)                                                            \
  X(ds_queue_create, 0) X(ds_queue_destroy, 1) X(ds_queue_clear, 1) X(ds_queue_copy, 2)               \
  X(ds_queue_size, 1) X(ds_queue_empty, 1) X(ds_queue_enqueue, -1) X(ds_queue_dequeue, 1)             \
  X(ds_queue_head, 1) X(ds_queue_tail, 1) X(ds_queue_write, 1) X(ds_queue_read, 2)                    \
  X(ds_list_create, 0) X(ds_list_destroy, 1) X(ds_list_clear, 1) X(ds_list_copy, 2)                   \
  X(ds_list_size, 1) X(ds_list_empty, 1) X(ds_list_add, -1) X(ds_list_insert, 3)                      \
  X(ds_list_replace, 3) X(ds_list_delete, 2) X(ds_list_find_index, 2) X(ds_list_find_value, 2)        \
  X(ds_list_mark_as_list, 2) X(ds_list_mark_as_map, 2) X(ds_list_sort, 2) X(ds_list_shuffle, 1)       \
  X(ds_list_write, 1) X(ds_list_read, 2) X(ds_list_set, 3) X(ds_list_set_post, 3)                     \
  X(ds_list_set_pre, 3)                                                                               \
  X(ds_map_create, 0) X(ds_map_destroy, 1) X(ds_map_clear, 1) X(ds_map_copy, 2) X(ds_map_size, 1)     \
  X(ds_map_empty, 1) X(ds_map_add, 3) X(ds_map_set, 3) X(ds_map_set_pre, 3) X(ds_map_set_post, 3)     \
  X(ds_map_add_list, 3) X(ds_map_add_map, 3) X(ds_map_replace, 3) X(ds_map_replace_list, 3)           \
  X(ds_map_replace_map, 3) X(ds_map_delete, 2) X(ds_map_exists, 2) X(ds_map_find_value, 2)            \
  X(ds_map_find_previous, 2) X(ds_map_find_next, 2) X(ds_map_find_first, 1) X(ds_map_find_last, 1)    \
  X(ds_map_write, 1) X(ds_map_read, 2) X(ds_map_secure_save, 2) X(ds_map_secure_load, 1)              \
  X(ds_map_secure_load_buffer, 1) X(ds_map_secure_save_buffer, 2)                                     \
  X(ds_priority_create, 0) X(ds_priority_destroy, 1) X(ds_priority_clear, 1) X(ds_priority_copy, 2)   \
  X(ds_priority_size, 1) X(ds_priority_empty, 1) X(ds_priority_add, 3)                                \
  X(ds_priority_change_priority, 3) X(ds_priority_find_priority, 2) X(ds_priority_delete_value, 2)    \
  X(ds_priority_delete_min, 1) X(ds_priority_find_min, 1) X(ds_priority_delete_max, 1)                \
  X(ds_priority_find_max, 1) X(ds_priority_write, 1) X(ds_priority_read, 2)                           \
  X(ds_grid_create, 2) X(ds_grid_destroy, 1) X(ds_grid_copy, 2) X(ds_grid_resize, 3)                  \
  X(ds_grid_width, 1) X(ds_grid_height, 1) X(ds_grid_clear, 2) X(ds_grid_set, 4)                      \
  X(ds_grid_set_pre, 4) X(ds_grid_set_post, 4) X(ds_grid_add, 4) X(ds_grid_multiply, 4)               \
  X(ds_grid_set_region, 6) X(ds_grid_add_region, 6) X(ds_grid_multiply_region, 6)                     \
  X(ds_grid_set_disk, 5) X(ds_grid_add_disk, 5) X(ds_grid_multiply_disk, 5)                           \
  X(ds_grid_set_grid_region, 8) X(ds_grid_add_grid_region, 8) X(ds_grid_multiply_grid_region, 8)      \
  X(ds_grid_get, 3) X(ds_grid_get_sum, 5) X(ds_grid_get_max, 5) X(ds_grid_get_min, 5)                 \
  X(ds_grid_get_mean, 5) X(ds_grid_get_disk_sum, 4) X(ds_grid_get_disk_max, 4)                        \
  X(ds_grid_get_disk_min, 4) X(ds_grid_get_disk_mean, 4) X(ds_grid_value_exists, 6)                   \
  X(ds_grid_value_x, 6) X(ds_grid_value_y, 6) X(ds_grid_value_disk_exists, 5)                         \
  X(ds_grid_value_disk_x, 5) X(ds_grid_value_disk_y, 5) X(ds_grid_shuffle, 1) X(ds_grid_write, 1)     \
  X(ds_grid_read, 2) X(ds_grid_sort, 3)
// clang-format on

#define DS_DECLARE_BUILTIN(name, argc) \
  void name(RValue* result, CInstance* self, CInstance* other, int32_t argc_, RValue* args);
DS_BUILTIN_LIST(DS_DECLARE_BUILTIN)
#undef DS_DECLARE_BUILTIN

// The plain (release-mode) accessors that DsGridSelectAccessors installs in place of the validating
// ds_grid_set and ds_grid_get. They still check the index and the position, silently.
void ds_grid_set_fast(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void ds_grid_get_fast(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

struct DsBuiltinDef {
  const char* name;
  BuiltinFunction function;
  int32_t argc;
};
// The 130 built-ins in registration order.
extern const DsBuiltinDef g_DsBuiltins[];
extern const int32_t g_DsBuiltinCount;

// Enters every data-structure built-in into the built-in function table (pure flag set).
void RegisterDataStructureFunctions();
// Installs the validating (true) or the plain (false) ds_grid_set and ds_grid_get.
void DsGridSelectAccessors(bool validating);

// The buffer side of the secure map built-ins, installed by the buffer layer. Until then the
// buffer built-ins report that buffers are unavailable and answer -1.
struct DsSecureBufferHooks {
  // Writes text at the buffer's position as text; the result is what the buffer write returns.
  bool (*writeText)(int32_t buffer, const char* text, RValue* result);
  // Reads from the buffer's position to its size.
  bool (*readRest)(int32_t buffer, std::string* out);
};
void DsSetSecureBufferHooks(const DsSecureBufferHooks* hooks);
const DsSecureBufferHooks& DsGetSecureBufferHooks();  // as installed
