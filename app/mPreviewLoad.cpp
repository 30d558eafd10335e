/*
 * Decodes one file twice over: a quick pass for the first frame, handed to the callback, then a
 * full read whose document goes into the result. Failures of the quick pass are passed over in
 * silence, as the full read decides what is reported. Errors and stops that arrive as exceptions
 * are turned into fields of the result.
 */
#include "mPreviewLoad.h"

#include "cGIFAnimator.h"
#include "cGIFFrameStream.h"
#include "cInputFile.h"

namespace zopra {

namespace {

// Counts nothing; carries the stop token into the reader.
class cStoppable : public cProgress {
public:
    // Keeps a reference only, so the token must outlive this object.
    explicit cStoppable(const cStopToken& Stop) : stop_(Stop) {}
    const cStopToken* StopToken() const noexcept override { return &stop_; }

private:
    const cStopToken& stop_;
};

}  // namespace

cPreviewResult LoadPreview(const std::filesystem::path& Path, uint32_t BackColor, const cStopToken& Stop,
                           const std::function<void(const QImage& First)>& First) {
    cPreviewResult r;
    try {
        cInputFile file;
        if (const cStatus read = file.OpenRead(Path); !read) {
            r.Why = read.Text();
            return r;
        }
        if (file.Bytes().empty()) {
            r.Why = "the file is empty";
            return r;
        }
        // Frame 1 alone first, so that the picture shows while the rest of
        // a long animation is still being decoded.
        {
            cGIFFrameStream stream;
            if (stream.Open(file.Bytes()) && stream.Fetch(1)) {
                cGIFAnimator animator;
                if (animator.Reset(stream.Document(), BackColor) && animator.Step(stream.Document()) == 1) {
                    const cDib& pic = animator.Display();
                    // The QImage wraps the animator's own pixels, which go away at the end of this
                    // block; the copy lets the receiver keep the picture.
                    if (pic.hDib() && pic.BPP() == 32 && First)
                        First(QImage(pic.lpBits(), pic.Width(), pic.Height(), pic.BytesPerScanLine(),
                                     QImage::Format_RGB32)
                                  .copy());
                }
            }
        }
        // A stop during the quick pass is noticed here, before the long read begins.
        Stop.Check();
        auto doc = std::make_shared<cGIF>();
        cStoppable progress(Stop);
        if (const cStatus read = doc->LoadFromStream(file.Bytes(), &progress); !read) {
            r.Why = read.Text();
            return r;
        }
        // A file past the reader's limits is said to be that, not damaged.
        const std::string damage = !doc->IsDamaged()                            ? std::string()
                                   : doc->Damage().Code == eError::BeyondLimits ? doc->DamageReason()
                                                                                : "damaged file: " + doc->DamageReason();
        if (doc->FramesCount() <= 0) {
            r.Why = doc->IsDamaged() ? damage : "the file holds no pictures";
            return r;
        }
        // Document and Why can both be set, when a damaged file still has frames. Callers should
        // test Document to know whether there is something to show.
        if (doc->IsDamaged()) r.Why = damage;
        r.Document = std::move(doc);
    } catch (const cStopped&) {
        r = {};
        r.Stopped = true;
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler must come before the general one.
        // Each handler resets r first, so no half-filled result gets out.
        r = {};
        r.Why = "not enough memory to show it";
    } catch (const std::exception& e) {
        r = {};
        r.Why = e.what();
    }
    return r;
}

}  // namespace zopra
