// The runner's own OpenAL: the AL, ALC and ALUT entry points with their standard names, argument
// orders and enumeration values. It is the only OpenAL in the process; callers use these calls and
// names and never the records behind them (al_internal.h).
//
// Where this implementation departs from the usual OpenAL behaviour, callers rely on it:
// - alGetError returns a process-wide word that only the output devices set (a device that failed to
//   open); rejected source, buffer and listener calls record their code in the context instead.
// - Setters ignore names that name no source; getters record AL_INVALID_NAME.
// - alBufferData keeps the caller's pointer: the samples must stay alive and unchanged while a source
//   can still play the buffer.
// - Extras for the audio engine: alSetPlayListenerMask, alSourceSetListenerMask, alBufferSetName.
#pragma once
#include <atomic>
#include <cstdint>

typedef uint32_t ALuint;
typedef int32_t ALint;
typedef int32_t ALsizei;
typedef uint32_t ALenum;
typedef float ALfloat;
typedef uint8_t ALboolean;
typedef int32_t ALCint;
typedef uint32_t ALCenum;
typedef uint8_t ALCboolean;

struct ALCcontext;
struct ALCdevice_struct;
typedef ALCdevice_struct ALCdevice;

// Errors.
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;
constexpr ALenum AL_INVALID_OPERATION = 0xA004;
// Source states and type.
constexpr ALint AL_INITIAL = 0x1011;
constexpr ALint AL_PLAYING = 0x1012;
constexpr ALint AL_PAUSED = 0x1013;
constexpr ALint AL_STOPPED = 0x1014;
constexpr ALint AL_UNDETERMINED = 0x1030;
// Distance models.
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
// Parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
// Buffer queries.
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;
// Formats.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;
// ALC.
constexpr ALCenum ALC_NO_ERROR = 0;
constexpr ALCenum ALC_FREQUENCY = 0x1007;
constexpr ALCenum ALC_DEVICE_SPECIFIER = 0x1005;
constexpr ALCenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALCenum ALC_CAPTURE_SAMPLES = 0x312;
// ALUT errors.
constexpr ALenum ALUT_ERROR_NO_ERROR = 0;
constexpr ALenum ALUT_ERROR_OUT_OF_MEMORY = 0x200;
constexpr ALenum ALUT_ERROR_INVALID_OPERATION = 0x203;
constexpr ALenum ALUT_ERROR_NO_CURRENT_CONTEXT = 0x204;
constexpr ALenum ALUT_ERROR_OPEN_DEVICE = 0x207;
constexpr ALenum ALUT_ERROR_CREATE_CONTEXT = 0x209;
constexpr ALenum ALUT_ERROR_GEN_BUFFERS = 0x20C;
constexpr ALenum ALUT_ERROR_BUFFER_DATA = 0x20D;
constexpr ALenum ALUT_ERROR_UNSUPPORTED_FILE_TYPE = 0x20F;
constexpr ALenum ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE = 0x210;
constexpr ALenum ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA = 0x211;

// The audio engine's tick time stamp (microseconds of Timing_Time, 0 until the first audio tick);
// alSourcePlay copies it so that the mixer can start a new source inside its block.
extern std::atomic<int64_t> Audio_TickTime;

// Context.
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
ALCboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
void alcDestroyContext(ALCcontext* context);
ALCdevice* alcGetContextsDevice(ALCcontext* context);

// Error word of the output devices.
ALenum alGetError();

// Sources.
void alGenSources(ALsizei n, ALuint* names);
void alDeleteSources(ALsizei n, const ALuint* names);
void alSourcePlay(ALuint source);
void alSourcePause(ALuint source);
void alSourceStop(ALuint source);
void alSourcei(ALuint source, ALenum param, ALint value);
void alSourcef(ALuint source, ALenum param, ALfloat value);
void alSource3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alGetSourcei(ALuint source, ALenum param, ALint* value);
void alGetSourcef(ALuint source, ALenum param, ALfloat* value);
void alDistanceModel(ALenum model);
void alSourceSetListenerMask(ALuint source, ALuint mask);
void alSetPlayListenerMask(ALuint mask);

// Listener.
void alListenerf(ALenum param, ALfloat value);
void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alListenerfv(ALenum param, const ALfloat* values);

// Buffers and queues.
void alGenBuffers(ALsizei n, ALuint* names);
void alDeleteBuffers(ALsizei n, const ALuint* names);
ALboolean alIsBuffer(ALuint name);
void alBufferData(ALuint buffer, ALenum format, const void* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint buffer, ALenum param, ALint* value);
void alBufferSetName(ALuint buffer, const char* text);
void alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* names);
void alSourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* names);

// Devices.
ALCdevice* alcOpenDevice(const char* deviceName);
ALCboolean alcCloseDevice(ALCdevice* device);
ALCenum alcGetError(ALCdevice* device);
void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCint size, ALCint* values);
const char* alcGetString(ALCdevice* device, ALCenum param);
ALCdevice* alcCaptureOpenDevice(const char* deviceName, ALuint frequency, ALCenum format, ALsizei bufferSize);
ALCboolean alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, void* buffer, ALCint samples);

// ALUT: device and context start-up and shut-down, errors, WAV files held in memory.
ALboolean alutInit(int* argc, char** argv);
ALboolean alutExit();
ALenum alutGetError();
const char* alutGetErrorString(ALenum error);
// A new buffer over the sample bytes inside `data`, which must stay loaded while the buffer can
// play (the game data does); 0 (AL_NONE) with the ALUT error set when the file is refused.
ALuint alutCreateBufferFromFileImage(const void* data, ALsizei length);
