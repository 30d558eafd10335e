#include "mQtImage.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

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

bool LoadImageFile(const std::filesystem::path& FileName, cDIB32& Dib, std::string* Why, const ImageHeaderCheck& Check) {
    auto fail = [&](const std::string& reason) {
        Dib.Destroy();
        if (Why) *Why = reason;
        return false;
    };
    // Opened without blocking and checked to be a regular file first (a FIFO
    // would wait for a writer, a device give endless data); Qt then reads
    // that very descriptor. The name's extension is the format's first guess,
    // as when Qt opens the file by name.
    cInputFile input;
    std::string why;
    if (!input.Open(FileName, &why)) return fail(why);
    QFile file;
    if (!file.open(input.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return fail(file.errorString().toStdString());
    QImageReader reader(&file, QFileInfo(QFile::decodeName(QByteArray::fromStdString(FileName.string())))
                                   .suffix()
                                   .toLower()
                                   .toLatin1());
    reader.setAutoTransform(true);
    // (A file no reader takes is left to read(), which says so; asking its
    // size would have a decoder complain on standard error first.)
    if (Check && reader.canRead()) {
        cImageHeader header;
        if (const QSize size = reader.size(); size.isValid()) {
            header.Width = size.width();
            header.Height = size.height();
        }
        if (const QImage::Format format = reader.imageFormat(); format != QImage::Format_Invalid)
            header.BytesPerPixel = std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
        if (std::string refused = Check(header); !refused.empty()) return fail(refused);
    }
    const QImage picture = reader.read();
    if (picture.isNull()) return fail(reader.errorString().toStdString());
    if (CreateFromQImage(Dib, picture) != 32)
        return fail("the image of " + std::to_string(picture.width()) + " x " +
                    std::to_string(picture.height()) + " pixels cannot be held in memory");
    return true;
}

}  // namespace zopra
