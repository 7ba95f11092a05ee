/*
 * Records the frames of a GL context, with sound if wanted, into a movie file. Start checks the
 * size, sets up the writer and its inputs and only then enters kRunning. Offer ticks the frame
 * clock, MakeJob reads a picture back into a pixel buffer, and ConsumeJob appends it.
 * CompleteFinish takes the writer away, discards late frames, stops the sound and closes the file.
 * Sound goes to the same writer through fAudio, and a failed append on either path sets
 * fAppendFailed and ends the recording. The remaining methods move the settings to and from
 * parameter sets and dialogs.
 */
#include "Orbilume/CSources/Media/CMovieRecorder.h"

#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Media/CAudioCompDialog.h"
#include "Orbilume/CSources/Media/CMovieAudioWriter.h"
#include "Orbilume/CSources/Media/CVideoCompDialog.h"
#include "Platform/Foundation/Check.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

const char* const kVideoSet = "avvsetn";
const char* const kAudioSet = "avasetn";
constexpr int32_t kDialogWindowKind = 8;

LFrameSpec ModalSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(kDialogWindowKind)));
}

bool IsKnownAudioFormat(uint32_t id) {
    return id == plat::kMovieAudioLPCM || id == plat::kMovieAudioAAC || id == plat::kMovieAudioALAC;
}

// The whole text must be a number: "30" succeeds, "30fps" and an empty text fail. strtoll
// saturates on overflow and that still counts as success, so callers limit the range themselves.
bool ParseLong(const LString& text, long long& value) {
    if (text.IsEmpty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.CStr(), &end, 10);
    return end && *end == 0;
}

}  // namespace

CMovieRecorder::CMovieRecorder(plat::AudioSystem* audio)
    : fAudio(std::make_unique<CMovieAudioWriter>(audio)), fCodec(plat::kMovieCodecH264) {
    PLAT_DCHECK_MAIN_THREAD();
    fAudio->SetFailureCallback(&AudioFailed, this);
    fHasThread = StartThread();
    if (!fHasThread) SetError("no worker thread");
}

CMovieRecorder::~CMovieRecorder() {
    PLAT_DCHECK_MAIN_THREAD();
    // A recording ends with every queued frame appended and the movie finished.
    Finish();
    while (fHasThread && GetState() == kFinishRequested) usleep(1000);
    // The wait above is skipped without a worker thread, since it might then never end. Closing
    // the writer is left to the main thread, which does it here.
    if (GetState() == kFinishDone) {
        CompleteFinish();
        SetState(kIdle);
    }
    Stop();
}

void CMovieRecorder::SetError(const std::string& error) {
    std::lock_guard<std::mutex> lock(fErrorMutex);
    fError = error;
}

std::string CMovieRecorder::LastError() const {
    // The text is copied under the lock, so the caller's string stays intact when another thread
    // sets a new error.
    std::lock_guard<std::mutex> lock(fErrorMutex);
    return fError;
}

bool CMovieRecorder::Start(const LFsSpec& file, uint32_t width, uint32_t height, bool audio) {
    PLAT_DCHECK_MAIN_THREAD();
    SetError("");
    if (GetState() != kIdle) {
        SetError("a recording is running");
        return false;
    }
    if (width < 1 || height < 1 || width > uint32_t(plat::kMovieMaxSide) ||
        height > uint32_t(plat::kMovieMaxSide)) {
        SetError("movie size " + std::to_string(width) + " x " + std::to_string(height) +
                 " is not within 1..8192");
        return false;
    }
    // The read-back buffer is kept between recordings of the same size; 1920 x 1080 needs 8294400
    // bytes. If allocation fails, the stored size becomes 0 so that the next Start tries again.
    const size_t bytes = size_t(width) * height * 4;
    if (bytes != fReadBackSize) {
        fReadBack.reset(new (std::nothrow) uint8_t[bytes]);
        fReadBackSize = fReadBack ? bytes : 0;
        if (!fReadBack) {
            SetError("out of memory");
            return false;
        }
    }
    const LString path = CMacFileU::PathFromLFsSpec(file);
    std::string error;
    plat::Ref<plat::MovieWriter> writer =
        path.IsEmpty() ? nullptr : plat::MovieWriter::Create(std::string(path.CStr(), path.Length()), &error);
    if (!writer) {
        // An empty path never reaches Create and leaves error empty, which selects the "no
        // destination" text.
        SetError(error.empty() ? "no destination" : error);
        return false;
    }
    plat::MovieVideoSettings video;
    video.codec = std::string(fCodec.CStr(), fCodec.Length());
    video.width = int32_t(width);
    video.height = int32_t(height);
    video.keyFrameInterval = fKeyFrameInterval;
    video.quality = fJpegQuality;
    video.frameRate = fFrameRate;
    if (!writer->AddVideoInput(video)) {
        SetError(writer->Error());
        return false;
    }
    // Without a sound input the movie is recorded without sound, and AudioMissing() says why.
    fAudioStarted = false;
    fAudioMissing.clear();
    if (audio) {
        if (!fAudio->Open(fSoundSpec)) {
            fAudioMissing = "the sound input cannot be opened";
        } else if (writer->AddAudioInput(fAudio->Settings())) {
            // Means that the input is open and the writer has accepted its format; capturing
            // begins only with fAudio->Start below.
            fAudioStarted = true;
        } else {
            fAudioMissing = writer->Error();
            (void)fAudio->Stop();
        }
    }
    if (!writer->StartWriting(0)) {
        SetError(writer->Error());
        // Open has already succeeded here, so Stop is needed to close the sound input again.
        if (fAudioStarted) (void)fAudio->Stop();
        fAudioStarted = false;
        return false;
    }
    // Until this point the writer is held only locally, so each failed return above releases it
    // and leaves fWriter as it was.
    fWriter = writer;
    fPath = writer->Path();
    fKept = false;
    fWidth = width;
    fHeight = height;
    fAppendFailed.store(false);
    fTaken.store(0);
    fAppended.store(0);
    if (fAudioStarted) fAudio->Start(writer.get());
    Begin(FrameInterval());
    fStartMs = LTimer::Now();
    // Set last, because ConsumeJob drops frames in the idle state and the writer, size and start
    // time must be in place before frames count.
    SetState(kRunning);
    return true;
}

int64_t CMovieRecorder::FrameInterval() const {
    // Movie time runs in units of 1/600 second: 30 fps gives 20 and 24 fps gives 25, while 7 fps
    // is cut from 85.7 to 85. A rate of 0 gives an interval of 0.
    return fFrameRate > 0 ? int64_t(600.0f / float(fFrameRate)) : 0;
}

int64_t CMovieRecorder::MediaTime(uint32_t nowMs) const {
    // The 32-bit subtraction stays right when the millisecond clock wraps: a start at 4294967000
    // and a now of 704 are 1000 ms apart, which is 600 units.
    return int64_t(uint32_t(nowMs - fStartMs)) * 600 / 1000;
}

int64_t CMovieRecorder::CurrentTime(uint32_t& nowMs) {
    nowMs = LTimer::Now();
    return MediaTime(nowMs);
}

uint64_t CMovieRecorder::MakeJob(void* argument) {
    plat::Ref<plat::PixelBuffer> buffer = GrabFrame(static_cast<COpenGLContext_Cca*>(argument));
    if (buffer) fTaken.fetch_add(1, std::memory_order_relaxed);
    // The job carries the reference; ConsumeJob adopts it.
    return reinterpret_cast<uintptr_t>(buffer.release());
}

plat::Ref<plat::PixelBuffer> CMovieRecorder::GrabFrame(COpenGLContext_Cca* context) {
    // CompleteFinish moves fWriter away, so an offer that arrives after it grabs nothing.
    if (!context || !fWriter || !fWriter->Pool()) return nullptr;
    plat::Ref<plat::PixelBuffer> buffer = fWriter->Pool()->CreatePixelBuffer();
    if (!buffer || !buffer->Lock(0)) return nullptr;
    {
        // The scope covers only the read into fReadBack; the row copy below needs no GL.
        COpenGLScope_Cca scope(*context);
        // Rows of exactly width * 4 bytes into client memory, whatever the caller left set.
        plat::GLPixelStoreScope rows(plat::GLPixelStoreScope::Direction::kPack);
        glReadPixels(0, 0, GLsizei(fWidth), GLsizei(fHeight), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     fReadBack.get());
    }
    // GL's last row is the top of the picture.
    const size_t row = size_t(fWidth) * 4;
    // Copied row by row because the buffer's rows may be longer than width * 4 bytes. At a height
    // of 1080, output row 0 comes from read-back row 1079.
    uint8_t* out = buffer->BaseAddress();
    for (uint32_t y = 0; y < fHeight; ++y)
        std::memcpy(out + y * buffer->BytesPerRow(), fReadBack.get() + (fHeight - 1 - y) * row, row);
    buffer->Unlock(0);
    return buffer;
}

void CMovieRecorder::ConsumeJob(const Item& item) {
    // Adopted before any test, so that each early return below still releases the frame.
    plat::Ref<plat::PixelBuffer> buffer =
        plat::Adopt(reinterpret_cast<plat::PixelBuffer*>(uintptr_t(item.job)));
    // A frame offered while the recording ended comes after the finish: it is not part of the movie.
    const State state = GetState();
    // kFinishRequested is accepted as well, so frames queued before the finish still get into the
    // movie.
    if (state != kRunning && state != kFinishRequested) return;
    if (fAppendFailed.load(std::memory_order_acquire)) return;
    if (!fWriter->AppendPixelBuffer(buffer.get(), item.time)) {
        // The file is broken from here on: end the recording.
        SetError(fWriter->Error());
        // The error text is stored before the flag and Finish, because CompleteFinish reports a
        // non-empty LastError in preference to the writer's own text.
        fAppendFailed.store(true, std::memory_order_release);
        Finish();
        return;
    }
    fAppended.fetch_add(1, std::memory_order_relaxed);
}

// Called by the audio writer on the main thread. The flag makes CompleteFinish report failure even
// if the writer then closes the file successfully.
void CMovieRecorder::AudioFailed(void* self) {
    auto* r = static_cast<CMovieRecorder*>(self);
    if (r->fWriter) r->SetError(r->fWriter->Error());
    r->fAppendFailed.store(true, std::memory_order_release);
    r->Finish();
}

void CMovieRecorder::Offer(COpenGLContext_Cca* context) {
    // CompleteFinish holds the same mutex while it takes fWriter and empties the queue, so a tick
    // cannot overlap that handover.
    std::lock_guard<std::mutex> lock(fOfferMutex);
    Tick(context);
}

void CMovieRecorder::CompleteFinish() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Ref<plat::MovieWriter> writer;
    {
        std::lock_guard<std::mutex> lock(fOfferMutex);
        writer = std::move(fWriter);
        // Frames offered while the worker finished are not part of the movie.
        Item item;
        // Each job carries a reference released by MakeJob; adopting it into a local frees the
        // buffer, which would otherwise leak.
        while (TakeQueued(item)) {
            plat::Ref<plat::PixelBuffer> dropped =
                plat::Adopt(reinterpret_cast<plat::PixelBuffer*>(uintptr_t(item.job)));
        }
    }
    // A repeated call ends here, without a second callback.
    if (!writer) return;
    // Must come before writer->Finish(), because Stop still appends the sound left in the ring.
    if (fAudioStarted) (void)fAudio->Stop();
    fAudioStarted = false;
    // Finish stands first in the condition, so the writer is finished even after a failed append.
    const bool ok = writer->Finish() && !fAppendFailed.load();
    if (!ok && LastError().empty()) SetError(writer->Error());
    fKept = !ok && writer->Kept();
    // Called after the mutex is released, so the callback may offer frames without deadlock.
    if (fFinished) fFinished(ok, ok ? std::string() : LastError());
}

// Settings.

uint32_t CMovieRecorder::AudioFormat() const {
    return fAudio->FormatID();
}

void CMovieRecorder::SetCodec(const LString& codec) {
    // Anything but the JPEG name selects H.264, so fCodec holds one of these two values.
    fCodec = codec == LString(plat::kMovieCodecJPEG) ? LString(plat::kMovieCodecJPEG)
                                                     : LString(plat::kMovieCodecH264);
}

void CMovieRecorder::SetFrameRate(int32_t fps) {
    fFrameRate = std::clamp(fps, 0, kMaxFrameRate);
}

void CMovieRecorder::SetKeyFrameInterval(int32_t frames) {
    fKeyFrameInterval = std::clamp(frames, 1, kMaxKeyFrameInterval);
}

void CMovieRecorder::SetJpegQuality(double quality) {
    // NaN would pass through clamp unchanged, so values that are not finite keep the previous
    // quality.
    if (std::isfinite(quality)) fJpegQuality = float(std::clamp(quality, 0.0, 1.0));
}

void CMovieRecorder::SetAudioFormat(uint32_t id) {
    fAudio->SetFormatID(IsKnownAudioFormat(id) ? id : plat::kMovieAudioLPCM);
}

void CMovieRecorder::ReadSettings(CRecordRef settings) {
    PLAT_DCHECK_MAIN_THREAD();
    LString text;
    long long n = 0;
    if (CRecord* video = CParamSet::GetSubSet(settings, LString(kVideoSet))) {
        const CRecordRef set(&video);
        if (CParamSet::Find(set, LString("vcodec"), &text) >= 0) SetCodec(text);
        // Cleared before each lookup so that the previous key's text cannot be taken for this one.
        // A missing or malformed number leaves its setting alone.
        text = LString();
        // Clamped before narrowing to 32 bits: 4294967326 would otherwise turn into 30. The setter
        // then applies the real limits.
        if (CParamSet::Find(set, LString("vfrmrate"), &text) >= 0 && ParseLong(text, n))
            SetFrameRate(int32_t(std::clamp<long long>(n, -1, kMaxFrameRate + 1)));
        text = LString();
        if (CParamSet::Find(set, LString("vkeyrate"), &text) >= 0 && ParseLong(text, n))
            SetKeyFrameInterval(int32_t(std::clamp<long long>(n, 0, kMaxKeyFrameInterval + 1)));
        text = LString();
        if (CParamSet::Find(set, LString("vjpegq"), &text) >= 0 && !text.IsEmpty()) {
            char* end = nullptr;
            const double q = std::strtod(text.CStr(), &end);
            if (end && *end == 0) SetJpegQuality(q);
        }
    }
    if (CRecord* audio = CParamSet::GetSubSet(settings, LString(kAudioSet))) {
        const CRecordRef set(&audio);
        text = LString();
        // A text that is no number, or does not fit 32 bits, passes 0 instead of a truncated id. A
        // missing key keeps the current format.
        if (CParamSet::Find(set, LString("afmtid"), &text) >= 0)
            SetAudioFormat(ParseLong(text, n) && n >= 0 && n <= 0xFFFFFFFFll ? uint32_t(n) : 0);
    }
}

void CMovieRecorder::WriteSettings(CRecordRef settings, LHandler* editor) const {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* video = CParamSet::GetOrCreateSubSet(settings, editor, LString(kVideoSet));
    if (video) {
        const CRecordRef set(&video);
        char quality[32];
        // Two decimals are stored, so 0.756 is read back as 0.76.
        std::snprintf(quality, sizeof quality, "%.2f", double(fJpegQuality));
        CParamSet::SetString(set, editor, LString("vcodec"), fCodec);
        CParamSet::SetString(set, editor, LString("vfrmrate"), LString(std::to_string(fFrameRate).c_str()));
        CParamSet::SetString(set, editor, LString("vkeyrate"),
                             LString(std::to_string(fKeyFrameInterval).c_str()));
        CParamSet::SetString(set, editor, LString("vjpegq"), LString(quality));
    }
    CRecord* audio = CParamSet::GetOrCreateSubSet(settings, editor, LString(kAudioSet));
    if (audio) {
        const CRecordRef set(&audio);
        // Written in decimal, the form ParseLong reads; 'lpcm' becomes 1819304813.
        CParamSet::SetString(set, editor, LString("afmtid"), LString(std::to_string(AudioFormat()).c_str()));
    }
}

// Dialogs.

void CMovieRecorder::ShowIn(CVideoCompDialog& dialog) const {
    dialog.SetCodec(fCodec);
    dialog.FrameRateKnob()->SetValue(float(fFrameRate));
    dialog.KeyFrameKnob()->SetValue(float(fKeyFrameInterval));
    // The knob works in percent: 0.75 shows as 75, and TakeFrom divides by 100 again.
    dialog.QualityKnob()->SetValue(fJpegQuality * 100.0f);
}

void CMovieRecorder::TakeFrom(CVideoCompDialog& dialog) {
    SetCodec(dialog.GetCodec());
    // Limits the value before the cast, since converting an out-of-range float to an integer is
    // undefined. 29.97 becomes 29, while NaN and values of -1 or below give -1, which keeps the
    // current setting.
    const auto whole = [](float v) { return std::isfinite(v) ? int32_t(std::clamp(v, -1.0f, 1e6f)) : -1; };
    if (const int32_t fps = whole(dialog.FrameRateKnob()->GetValue()); fps >= 0) SetFrameRate(fps);
    if (const int32_t key = whole(dialog.KeyFrameKnob()->GetValue()); key >= 0) SetKeyFrameInterval(key);
    SetJpegQuality(double(dialog.QualityKnob()->GetValue()) / 100.0);
}

void CMovieRecorder::ShowIn(CAudioCompDialog& dialog) const {
    dialog.SelectFormat(AudioFormat());
}

void CMovieRecorder::TakeFrom(const CAudioCompDialog& dialog) {
    SetAudioFormat(dialog.GetFormat());
}

bool CMovieRecorder::RunVideoDialog(LHandler* upper) {
    PLAT_DCHECK_MAIN_THREAD();
    CVideoCompDialog dialog(upper, nullptr, ModalSpec());
    ShowIn(dialog);
    // Settings change only on result 1; any other result leaves them as they were.
    if (dialog.RunUntilResult() != 1) return false;
    TakeFrom(dialog);
    return true;
}

bool CMovieRecorder::SoundInputAvailable() {
    PLAT_DCHECK_MAIN_THREAD();
    // A recording with sound already holds the input open, so it is not opened again. A recording
    // without sound answers false, and otherwise the input is opened briefly and closed by Stop.
    if (fAudioStarted) return true;
    if (fWriter || !fAudio->Open(fSoundSpec)) return false;
    (void)fAudio->Stop();
    return true;
}

bool CMovieRecorder::RunAudioDialog(LHandler* upper) {
    PLAT_DCHECK_MAIN_THREAD();
    CAudioCompDialog dialog(upper, nullptr, ModalSpec());
    ShowIn(dialog);
    // The input is probed once, before the dialog runs, so the note does not follow later device
    // changes.
    dialog.SetSoundInputAvailable(SoundInputAvailable());
    if (dialog.RunUntilResult() != 1) return false;
    TakeFrom(dialog);
    return true;
}
