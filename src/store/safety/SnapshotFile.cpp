// SPDX-License-Identifier: GPL-3.0-or-later
#include "SnapshotFile.h"

#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <vector>
#include <zstd.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace SnapshotFile {

// Both hooks are optional, and an empty function is skipped. blockPause runs between blocks of
// every compression and decompression. afterWrite runs only once a snapshot has been written,
// synced and closed without error.
std::function<void()> blockPause;
std::function<void(const QString &)> afterWrite;

namespace {

// A skippable frame: magic (little endian), payload size, payload. The
// payload has a fixed size so that the trailer is always the file's last
// TrailerSize bytes.
constexpr quint32 TrailerMagic = 0x184D2A5E;
// 8 header bytes plus 248 payload bytes make a 256-byte trailer.
constexpr int PayloadSize = 248;
constexpr int TrailerSize = 8 + PayloadSize;
// The signature is two space-separated words; readFacts rebuilds it from the first two words of
// the payload.
constexpr char Signature[] = "quillbox-snapshot 1";
// zstd level 3 is its default: most of the gain of the higher levels at a
// fraction of their time.
constexpr int Level = 3;

QString tr(const char *text) {
    return QCoreApplication::translate("Snapshots", text);
}

[[noreturn]] void fail(const QString &message) {
    throw StoreError(message);
}

void putLE32(char *out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xff);
}

quint32 getLE32(const char *in) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(in[i])) << (8 * i);
    return v;
}

// The payload is a row of key=value words. leftJustified with truncate set pads a short payload
// with spaces and cuts a long one, so the size written in the header is always true.
QByteArray trailer(const Facts &facts, qint64 dataBytes) {
    QByteArray payload = QByteArray(Signature) + " folders=" + QByteArray::number(facts.folders) +
                         " articles=" + QByteArray::number(facts.articles) +
                         " rows=" + QByteArray::number(facts.rows) +
                         " plain=" + QByteArray::number(facts.plainBytes) +
                         " data=" + QByteArray::number(dataBytes) +
                         " checked=" + (facts.checked ? "1" : "0") +
                         " before-restore=" + (facts.beforeRestore ? "1" : "0") +
                         " seq=" + QByteArray::number(facts.sequence);
    payload = payload.leftJustified(PayloadSize, ' ', true);
    QByteArray frame(8, '\0');
    putLE32(frame.data(), TrailerMagic);
    putLE32(frame.data() + 4, PayloadSize);
    return frame + payload;
}

// The pause hook runs before the stop test. A stop throws instead of returning, so it leaves
// decompress as an exception, not as a false.
void pauseBetweenBlocks(const Stop &stop) {
    if (blockPause)
        blockPause();
    if (stop && stop())
        fail(tr("备份已中止"));
}

struct CCtxFree {
    void operator()(ZSTD_CCtx *c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx *d) const { ZSTD_freeDCtx(d); }
};

void writeAll(QFile &out, const char *data, qsizetype size) {
    if (out.write(data, size) != size)
        fail(tr("无法写入备份文件 %1：%2")
                 .arg(QDir::toNativeSeparators(out.fileName()), out.errorString()));
}

// Qt's buffer is flushed first; on Unix fsync then pushes the file to the disk. Elsewhere only the
// flush is done.
bool syncFile(QFile &file) {
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

// Feeds the decompressed bytes of `snapshot`, block by block, to `sink`,
// which returns false to stop early. The snapshot's end, trailer included,
// must end a frame; checksums are verified by zstd itself.
bool decompress(const QString &snapshot, const std::function<bool(const char *, size_t)> &sink,
                const Stop &stop) {
    // Returns false on an open or read error, a zstd error, a sink that returns false, or a file
    // ending inside a frame. `last` starts nonzero so that an empty file also fails.
    QFile in(snapshot);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx)
        return false;
    std::vector<char> inBuf(ZSTD_DStreamInSize());
    std::vector<char> outBuf(ZSTD_DStreamOutSize());
    size_t last = 1; // not at a frame's end until a frame was read
    while (true) {
        const qint64 n = in.read(inBuf.data(), qint64(inBuf.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        ZSTD_inBuffer input{inBuf.data(), size_t(n), 0};
        while (input.pos < input.size) {
            ZSTD_outBuffer output{outBuf.data(), outBuf.size(), 0};
            // zstd returns 0 only once a frame is fully decoded and flushed. Any other value means
            // it expects more input.
            last = ZSTD_decompressStream(dctx.get(), &output, &input);
            if (ZSTD_isError(last))
                return false;
            // A sink refusal looks the same as damage to the caller. extract keeps its own flag to
            // tell the two apart.
            if (output.pos && !sink(outBuf.data(), output.pos))
                return false;
        }
        // The pause comes once per chunk read from the file, not once per output buffer.
        pauseBetweenBlocks(stop);
    }
    // A file cut inside a frame ends with zstd still waiting for input.
    return last == 0;
}

} // namespace

// Compresses the plain copy into one checksummed frame, appends the trailer, syncs and closes the
// file, and only then calls afterWrite. Any failure throws StoreError, which can leave a partial
// target behind.
void write(const QString &plain, const QString &target, const Facts &facts, const Stop &stop) {
    QFile in(plain);
    if (!in.open(QIODevice::ReadOnly))
        fail(tr("无法读取笔记本副本：%1").arg(in.errorString()));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(
            tr("无法创建备份文件 %1：%2").arg(QDir::toNativeSeparators(target), out.errorString()));
    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        fail(tr("内存不足，无法压缩备份"));
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, Level);
    // The checksum makes any flipped byte fail the decompression.
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    // The pledged size is the file's size at this moment. zstd reports an error if the bytes read
    // turn out to be a different count.
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), quint64(in.size()));
    // A second thread where the library has them; it runs in the background.
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, 2);

    // The input buffer is eight times zstd's suggested size, so fewer reads and pauses are needed
    // per file.
    std::vector<char> inBuf(ZSTD_CStreamInSize() * 8);
    std::vector<char> outBuf(ZSTD_CStreamOutSize());
    qint64 dataBytes = 0;
    bool finished = false;
    while (!finished) {
        const qint64 n = in.read(inBuf.data(), qint64(inBuf.size()));
        if (n < 0)
            fail(tr("无法读取笔记本副本：%1").arg(in.errorString()));
        // The last chunk, or an empty first read, is compressed with the end directive; an empty
        // file still gets a frame.
        const ZSTD_EndDirective mode = in.atEnd() || n == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer input{inBuf.data(), size_t(n), 0};
        bool blockDone = false;
        while (!blockDone) {
            ZSTD_outBuffer output{outBuf.data(), outBuf.size(), 0};
            const size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
            if (ZSTD_isError(left))
                fail(tr("压缩备份失败：%1").arg(QString::fromUtf8(ZSTD_getErrorName(left))));
            writeAll(out, outBuf.data(), qsizetype(output.pos));
            // dataBytes counts the compressed bytes. Stored as data=, it lets readFacts check that
            // data plus trailer equals the file's size.
            dataBytes += qint64(output.pos);
            // With the end directive, the loop runs until zstd reports nothing left, which
            // includes the checksum. Otherwise it stops once the input is consumed, and some
            // output may stay buffered inside the context.
            blockDone = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
        }
        finished = mode == ZSTD_e_end;
        pauseBetweenBlocks(stop);
    }
    const QByteArray tail = trailer(facts, dataBytes);
    writeAll(out, tail.constData(), tail.size());
    if (!syncFile(out))
        fail(
            tr("无法写入备份文件 %1：%2").arg(QDir::toNativeSeparators(target), out.errorString()));
    out.close();
    // close() does a final flush of its own, so its error is checked as well.
    if (out.error() != QFileDevice::NoError)
        fail(
            tr("无法写入备份文件 %1：%2").arg(QDir::toNativeSeparators(target), out.errorString()));
    if (afterWrite)
        afterWrite(target);
}

// Returns nullopt for any malformed trailer or a value that is not a number. Words without '=' and
// unknown keys are skipped, and missing keys keep the Facts defaults. Only the value 1 counts as
// true for checked and before-restore.
std::optional<Facts> readFacts(const QString &snapshot) {
    QFile in(snapshot);
    if (!in.open(QIODevice::ReadOnly) || in.size() < TrailerSize)
        return std::nullopt;
    if (!in.seek(in.size() - TrailerSize))
        return std::nullopt;
    const QByteArray tail = in.read(TrailerSize);
    if (tail.size() != TrailerSize || getLE32(tail.constData()) != TrailerMagic ||
        getLE32(tail.constData() + 4) != PayloadSize)
        return std::nullopt;
    // trimmed() removes the padding spaces before the payload is split on single spaces.
    const QList<QByteArray> words = tail.mid(8).trimmed().split(' ');
    if (words.size() < 2 || words[0] + ' ' + words[1] != Signature)
        return std::nullopt;
    Facts facts;
    qint64 dataBytes = -1;
    for (const QByteArray &word : words.mid(2)) {
        const qsizetype eq = word.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = word.left(eq);
        bool ok = false;
        const qint64 value = word.mid(eq + 1).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        if (key == "folders")
            facts.folders = value;
        else if (key == "articles")
            facts.articles = value;
        else if (key == "rows")
            facts.rows = value;
        else if (key == "plain")
            facts.plainBytes = value;
        else if (key == "data")
            dataBytes = value;
        else if (key == "checked")
            facts.checked = value == 1;
        else if (key == "before-restore")
            facts.beforeRestore = value == 1;
        else if (key == "seq")
            facts.sequence = value;
    }
    // The data must end where the trailer begins: a cut or a grown file
    // does not pass.
    if (dataBytes <= 0 || dataBytes + TrailerSize != in.size())
        return std::nullopt;
    return facts;
}

// The target is truncated before anything is decompressed, so damage leaves it partly written. A
// write or sync failure is reported as a write error; otherwise a false from decompress means the
// snapshot is damaged.
void extract(const QString &snapshot, const QString &target, const Stop &stop) {
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(tr("无法创建文件 %1：%2").arg(QDir::toNativeSeparators(target), out.errorString()));
    bool writeFailed = false;
    const bool ok = decompress(
        snapshot,
        [&](const char *data, size_t size) {
            if (out.write(data, qint64(size)) != qint64(size)) {
                writeFailed = true;
                return false;
            }
            return true;
        },
        stop);
    if (writeFailed || !syncFile(out))
        fail(tr("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(target), out.errorString()));
    if (!ok)
        fail(tr("备份文件已损坏"));
}

bool verify(const QString &snapshot, const Facts &facts, const Stop &stop) {
    // Only a frame that carries its checksum can vouch for its bytes.
    // A frame begins with its magic number and a descriptor byte whose
    // third bit says whether the checksum follows the data.
    QFile in(snapshot);
    // Only the first frame's header is checked.
    char head[5] = {};
    if (!in.open(QIODevice::ReadOnly) || in.read(head, sizeof head) != sizeof head ||
        getLE32(head) != ZSTD_MAGICNUMBER || !(quint8(head[4]) & 0x04))
        return false;
    in.close();
    qint64 total = 0;
    const bool ok = decompress(
        snapshot,
        [&](const char *, size_t size) {
            total += qint64(size);
            return true;
        },
        stop);
    // Passing also needs the decompressed length to equal the plainBytes given by the caller.
    return ok && total == facts.plainBytes;
}

// Each decompressed block is compared with the same number of bytes read next from the plain file.
// At the end, atEnd() fails a plain file that is longer than the snapshot's contents.
bool decompressesTo(const QString &snapshot, const QString &plain, const Stop &stop) {
    QFile expected(plain);
    if (!expected.open(QIODevice::ReadOnly))
        return false;
    std::vector<char> buf;
    const bool ok = decompress(
        snapshot,
        [&](const char *data, size_t size) {
            buf.resize(size);
            return expected.read(buf.data(), qint64(size)) == qint64(size) &&
                   std::equal(buf.begin(), buf.end(), data);
        },
        stop);
    return ok && expected.atEnd();
}

bool syncPath(const QString &path) {
#ifdef Q_OS_UNIX
    // A read-only open lets a directory be synced this way as well as a file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    // Off Unix nothing is synced and the result is always true.
    return true;
#endif
}

} // namespace SnapshotFile
