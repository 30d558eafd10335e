#include "mQtImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cDIB32.h"
#include "cInputFile.h"

namespace zopra {

uint8_t CreateFromQImage(cDIB32& Dib, const QImage& Picture) {
    Dib.Destroy();
    if (Picture.isNull()) return 0;
    // Both formats lay a pixel out as blue, green, red, alpha in memory; in
    // the premultiplied one the colour is already composed onto black.
    const QImage rgb = Picture.convertToFormat(Picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                         : QImage::Format_RGB32);
    if (rgb.isNull() || !Dib.Create(rgb.width(), rgb.height(), 0)) return 0;
    const size_t rowBytes = size_t(Dib.BytesPerScanLine());
    for (int32_t y = 0; y < Dib.Height(); ++y)
        std::memcpy(Dib.DIBitsPtr() + size_t(y) * rowBytes, rgb.constScanLine(y), rowBytes);
    return 32;
}

QImage ToQImage(const cDIB32& Dib) {
    if (!Dib.hDib()) return {};
    QImage out(Dib.Width(), Dib.Height(), QImage::Format_RGB32);
    if (out.isNull()) return {};
    const size_t rowBytes = size_t(Dib.BytesPerScanLine());
    for (int32_t y = 0; y < Dib.Height(); ++y) {
        uint8_t* dst = out.scanLine(y);
        std::memcpy(dst, Dib.DIBitsPtr() + size_t(y) * rowBytes, rowBytes);
        for (size_t x = 3; x < rowBytes; x += 4) dst[x] = 0xFF;
    }
    return out;
}

namespace {

// What the image libraries say while one image is read, kept from the
// terminal: Qt's messages from the reading thread (libjpeg's warnings come
// this way) and what libpng prints on standard error by itself. One reading
// at a time collects; standard error is the process's, so what other
// threads print meanwhile is passed on when the reading ends.
class cLibraryMessages {
public:
    cLibraryMessages() : lock_(mutex_) {
        current_ = this;
        previous_ = qInstallMessageHandler(&cLibraryMessages::Handler);
        std::fflush(stderr);
        capture_ = ::memfd_create("zopra-image-messages", MFD_CLOEXEC);
        if (capture_ >= 0) saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ < 0 || ::dup2(capture_, STDERR_FILENO) < 0) Restore();
    }
    ~cLibraryMessages() { Finish(); }
    cLibraryMessages(const cLibraryMessages&) = delete;
    cLibraryMessages& operator=(const cLibraryMessages&) = delete;

    // Ends the collection; all that was said while it lasted.
    std::string Finish() {
        if (current_ == this) {
            qInstallMessageHandler(previous_.load());
            current_ = nullptr;
            Restore();
        }
        return said_;
    }

private:
    static void Handler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
        if (cLibraryMessages* self = current_) {
            self->said_ += Message.toStdString();
            self->said_ += '\n';
        } else if (const QtMessageHandler previous = previous_.load()) {
            previous(Type, Context, Message);
        }
    }

    // Puts standard error back, taking what was written to it meanwhile:
    // libpng's lines are kept, anything else goes on to standard error.
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
            std::string text;
            char buffer[4096];
            off_t at = 0;
            for (ssize_t n; (n = ::pread(capture_, buffer, sizeof buffer, at)) > 0 && text.size() < (1u << 20);
                 at += n)
                text.append(buffer, size_t(n));
            std::string others;
            for (size_t pos = 0; pos < text.size();) {
                size_t end = text.find('\n', pos);
                end = end == std::string::npos ? text.size() : end + 1;
                const std::string line = text.substr(pos, end - pos);
                (line.rfind("libpng", 0) == 0 ? said_ : others) += line;
                pos = end;
            }
            if (!others.empty()) {
                std::fputs(others.c_str(), stderr);
                std::fflush(stderr);
            }
        }
        if (capture_ >= 0) ::close(capture_);
        capture_ = -1;
    }

    static inline std::mutex mutex_;
    // The collection of the reading thread; none on the others.
    static inline thread_local cLibraryMessages* current_ = nullptr;
    // Where the messages of the other threads go.
    static inline std::atomic<QtMessageHandler> previous_{nullptr};
    std::lock_guard<std::mutex> lock_;
    int capture_ = -1;
    int saved_ = -1;
    std::string said_;
};

// Whether the libraries' words tell of data that is missing or broken.
// Warnings about harmless oddities (extraneous bytes between JPEG markers,
// colour profiles, unknown revisions) are not.
bool TellsOfDamage(const std::string& Said) {
    std::string lower = Said;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* sign : {"libpng error", "premature end", "bad huffman code", "bad arithmetic code",
                             "instead of rst", "corrupt jpeg data: found marker", "invalid jpeg file structure"})
        if (lower.find(sign) != std::string::npos) return true;
    return false;
}

}  // namespace

uint64_t ImageLoadBytes(int64_t Width, int64_t Height) noexcept {
    if (Width <= 0 || Height <= 0) return 0;
    return uint64_t(Width) * uint64_t(Height) * 4u * 2u;
}

std::string ImageTooLargeText(int64_t Width, int64_t Height) {
    const uint64_t mb = (ImageLoadBytes(Width, Height) + (uint64_t(1) << 20) - 1) >> 20;
    return "image too large: " + std::to_string(Width) + " x " + std::to_string(Height) + " needs " +
           std::to_string(mb) + " MB";
}

// What Qt lets an image take unless told otherwise.
constexpr uint64_t kQtDefaultLimit = uint64_t(128) << 20;

cStatus LoadImageFile(const std::filesystem::path& FileName, cDIB32& Dib, uint64_t MemoryLimit) {
    auto fail = [&](eError Code, const std::string& reason) -> cStatus {
        Dib.Destroy();
        return cError{Code, reason};
    };
    if (MemoryLimit == 0) MemoryLimit = kQtDefaultLimit;
    // Opened without blocking and checked to be a regular file first (a FIFO
    // would wait for a writer, a device give endless data); Qt then reads
    // that very descriptor. The name's extension is the format's first guess,
    // as when Qt opens the file by name.
    cInputFile input;
    if (cStatus opened = input.Open(FileName); !opened) {
        Dib.Destroy();
        return opened;
    }
    QFile file;
    if (!file.open(input.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return fail(eError::CannotOpen, file.errorString().toStdString());
    // Qt refuses images above its own limit (128 MB unless raised): the
    // memory budget decides instead, with the image's size in the reason.
    // (0 would lift the limit altogether.)
    QImageReader::setAllocationLimit(int(std::clamp<uint64_t>(MemoryLimit >> 20, 1, uint64_t(INT_MAX))));
    QImageReader reader(&file, QFileInfo(QFile::decodeName(QByteArray::fromStdString(FileName.string())))
                                   .suffix()
                                   .toLower()
                                   .toLatin1());
    reader.setAutoTransform(true);
    cLibraryMessages messages;
    // The size the file declares, where its format tells it before decoding.
    const QSize declared = reader.size();
    if (declared.isValid() && ImageLoadBytes(declared.width(), declared.height()) > MemoryLimit)
        return fail(eError::TooLarge, ImageTooLargeText(declared.width(), declared.height()));
    QImage picture = reader.read();
    const QImageReader::ImageReaderError error = reader.error();
    const QString errorText = reader.errorString();
    const std::string said = messages.Finish();
    if (said.find("exceeds the current allocation limit") != std::string::npos) {
        if (declared.isValid()) return fail(eError::TooLarge, ImageTooLargeText(declared.width(), declared.height()));
        return fail(eError::TooLarge, "image too large: it needs more than " + std::to_string(MemoryLimit >> 20) + " MB");
    }
    if (picture.isNull()) {
        if (error == QImageReader::InvalidDataError || TellsOfDamage(said)) return fail(eError::Damaged, kImageDamaged);
        return fail(eError::CannotRead, errorText.toStdString());
    }
    // A decoder that met the end of the data or broken data early fills the
    // rest in and still returns the image: that is no picture to keep.
    if (TellsOfDamage(said)) return fail(eError::Damaged, kImageDamaged);
    if (ImageLoadBytes(picture.width(), picture.height()) > MemoryLimit)
        return fail(eError::TooLarge, ImageTooLargeText(picture.width(), picture.height()));
    // Converted in place where the format allows, so that the decoded image
    // and its copy are all that is held at once.
    picture.convertTo(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (CreateFromQImage(Dib, picture) != 32)
        return fail(eError::OutOfMemory, "the image of " + std::to_string(picture.width()) + " x " +
                    std::to_string(picture.height()) + " pixels cannot be held in memory");
    return {};
}

}  // namespace zopra
