// Time lines: lists of moments, each a step number with code to run when an instance's time line
// position reaches it. The TMLN chunk defines them; scripts can add time lines and moments.
#pragma once
#include <cstdint>

class CEvent;
class CInstance;

// A moment entry is a CEvent pointer, or (script index * 2) + 1 for a moment that runs a script:
// the lowest bit tells the two apart.
typedef uintptr_t TimeLineMoment;

class CTimeLine {
 public:
  CTimeLine();
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  void LoadFromChunk(const uint8_t* entry, const uint8_t* formBase);
  void Clear();
  bool Compile();

  int32_t GetCount() const { return count; }
  TimeLineMoment GetEvent(int32_t i) const { return i >= 0 && i < count ? codes[i] : 0; }
  int32_t GetTime(int32_t i) const { return i >= 0 && i < count ? times[i] : 0; }
  // The first index whose time is at least t (the count when t is beyond the last; 0 when empty).
  int32_t FindFirstAtOrAfter(double t) const;
  // The last index whose time is at most t; -1 when empty or when the first time is above t.
  int32_t FindLastAtOrBefore(double t) const;
  // A moment at `time` running the script, kept in time order; a moment already there stays as it is.
  void AddMomentScript(int32_t time, int32_t script);
  // The same, but a moment already at `time` is made to run the script (timeline_moment_add_script).
  void SetMomentScript(int32_t time, int32_t script);
  void DeleteMoment(int32_t time);

  CTimeLine* self;
  int32_t count = 0;
  TimeLineMoment* codes = nullptr;
  int32_t* times = nullptr;

 private:
  void InsertAt(int32_t at, int32_t time, TimeLineMoment code);
};

void TimeLine_Init();
bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
bool TimeLine_Prepare();
void TimeLine_Free();

int32_t TimeLine_Number();
bool TimeLine_Exists(int32_t index);
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Find(const char* name);
CTimeLine* TimeLine_Data(int32_t index);
int32_t TimeLine_Add();
bool TimeLine_Delete(int32_t index);

// Runs moment m of time line tl for an instance, with the event context set to (tl, 100000, the
// moment's time). Nothing while a room change is pending.
void TimeLine_ExecuteMoment(CInstance* self, CInstance* other, int32_t tl, int32_t m);
// The time-line pass's work for one instance: runs the moments its position passes this step, then
// advances (and loops) the position. Nothing for an instance whose time line is not running.
void TimeLine_StepInstance(CInstance* instance);
