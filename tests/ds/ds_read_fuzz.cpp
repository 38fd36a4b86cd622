// Feeds arbitrary texts to every structure's text-form reader and to the CSV reader: a damaged
// text must be refused (or read) without a crash, a leak or an overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ds/ds_csv.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_report.h"
#include "ds/ds_stack.h"
#include "ds/ds_table.h"
#include "tests/fuzz/fuzz_max_len.h"

static void Quiet(const char*, bool) {}
static void QuietConsole(const char*) {}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=16384");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DsSetReportHandler(Quiet);
  DsSetConsoleHandler(QuietConsole);
  std::string text(reinterpret_cast<const char*>(data), size);
  bool legacy = size > 0 && (data[0] & 1);
  {
    CDS_Map m;
    m.Read(text.c_str(), legacy);
    m.Write();
  }
  {
    CDS_List l;
    l.Read(text.c_str(), legacy);
    l.Write();
  }
  {
    CDS_Stack s;
    s.Read(text.c_str(), legacy);
    CDS_Queue q;
    q.Read(text.c_str(), legacy);
    while (q.Dequeue()) {}
    CDS_Priority p;
    p.Read(text.c_str(), legacy);
    RValue out;
    ValueSetUndefined(&out);
    while (!p.Empty()) p.DeleteMin(&out);
    ValueRelease(&out);
    CDS_Grid g(1, 1);
    g.Read(text.c_str(), legacy);
    g.Write();
  }
  std::string csv = text;
  int32_t index = CsvLoadText(csv.data());
  if (index >= 0) DsFreeAll();
  return 0;
}
