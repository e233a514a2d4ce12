/*
 * Turns text into the bytes of a named character set. The text becomes UTF-8 first; a UTF-8 target
 * ends there, and any other goes through iconv piece by piece, with a small stack buffer
 * collecting the output and unconvertible characters replaced on the way.
 */
#include "core/system_text_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

namespace q8 {

namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

bool IsUtf8(const QByteArray& codeset) {
    const QByteArray upper = codeset.toUpper();
    return upper == "UTF-8" || upper == "UTF8";
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
int Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

QByteArray SystemCodeset() {
    return QByteArray(nl_langinfo(CODESET));
}

QByteArray EncodeText(const QString& text, const QByteArray& codeset) {
    QByteArray utf8 = text.toUtf8();
    if (IsUtf8(codeset) || utf8.isEmpty()) return utf8;

    IconvHandle cd(iconv_open(codeset.constData(), "UTF-8"));
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
        // iconv_open signals failure with -1, not null, so the handle must give it up or its
        // deleter would pass -1 to iconv_close.
        cd.release();
        return utf8;
    }

    QByteArray out;
    out.reserve(utf8.size());
    char* in = utf8.data();
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (done != static_cast<std::size_t>(-1)) break;
        // The buffer is full; iconv has already moved in and inLeft past what it converted, so the
        // next pass carries on there.
        if (errno == E2BIG) continue;
        // A character the set cannot hold (or a cut sequence): substitute and skip it.
        out.append('?');
        // The euro sign (E2 82 AC) into ISO-8859-1: E2 gives 3, so one "?" replaces all three
        // bytes. The minimum keeps a cut sequence inside the input.
        const auto skip = std::min<std::size_t>(
            inLeft, static_cast<std::size_t>(Utf8SequenceLength(static_cast<unsigned char>(*in))));
        in += skip;
        inLeft -= skip;
    }
    // Stateful sets such as ISO-2022-JP may need closing escape bytes after the last character.
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);  // shift back to the initial state
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    return out;
}

}  // namespace q8
