#include "infra/XmlReader.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <algorithm>

namespace korvant {

namespace {
// UTF-8 of the view into `out`, reusing its buffer; names and numbers are ASCII, so that path
// costs no allocation.
void AssignUtf8(QStringView text, std::string& out) {
    out.clear();
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            out.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
            return;
        }
        out += static_cast<char>(c.unicode());
    }
}
} // namespace

struct TXmlReader::TImpl {
    explicit TImpl(std::string_view document) : Document(document) {}

    // The reader gets the document piece by piece, so it never holds all of it decoded.
    bool Feed() {
        constexpr size_t PieceSize = 65536;
        if (Fed >= Document.size()) return false;
        const size_t n = std::min(PieceSize, Document.size() - Fed);
        Reader.addData(QByteArray(Document.data() + Fed, static_cast<qsizetype>(n)));
        Fed += n;
        return true;
    }

    std::string_view Document;
    size_t Fed = 0;
    QXmlStreamReader Reader;
    std::string Name;
    mutable std::string Text;
    int Depth = 0;
    bool Ended = false;
    qint64 TokenEnd = 0; // character offset after the last reported token
    qint64 ErrorAt = 0;
};

TXmlReader::TXmlReader(std::string_view document) : impl_(std::make_unique<TImpl>(document)) {
    // Namespaces are resolved so that Name() is the local name whatever prefix a writer chose.
    impl_->Reader.setNamespaceProcessing(true);
    impl_->Feed();
}

TXmlReader::~TXmlReader() = default;

TXmlReader::TToken TXmlReader::Next() {
    auto& r = impl_->Reader;
    if (impl_->Ended) return r.hasError() ? TToken::Error : TToken::End;
    while (true) {
        const auto token = r.readNext();
        if (token != QXmlStreamReader::Invalid) impl_->TokenEnd = r.characterOffset();
        switch (token) {
        case QXmlStreamReader::StartElement:
            ++impl_->Depth;
            AssignUtf8(r.name(), impl_->Name);
            return TToken::StartElement;
        case QXmlStreamReader::EndElement:
            AssignUtf8(r.name(), impl_->Name);
            --impl_->Depth;
            return TToken::EndElement;
        case QXmlStreamReader::Characters:
            if (impl_->Depth == 0) continue; // white space around the root
            return TToken::Text;
        case QXmlStreamReader::EndDocument:
            impl_->Ended = true;
            return TToken::End;
        case QXmlStreamReader::Invalid:
            if (r.error() == QXmlStreamReader::PrematureEndOfDocumentError && impl_->Feed()) continue;
            impl_->Ended = true;
            impl_->ErrorAt = r.characterOffset();
            return TToken::Error;
        default: // declaration, document type, comments, processing instructions, unknown entities
            continue;
        }
    }
}

const std::string& TXmlReader::Name() const {
    return impl_->Name;
}

std::optional<std::string> TXmlReader::Attribute(std::string_view localName) const {
    const QLatin1StringView wanted(localName.data(), static_cast<qsizetype>(localName.size()));
    for (const auto& attribute : impl_->Reader.attributes()) {
        if (attribute.name() != wanted) continue;
        std::string value;
        AssignUtf8(attribute.value(), value);
        return value;
    }
    return std::nullopt;
}

const std::string& TXmlReader::Text() const {
    AssignUtf8(impl_->Reader.text(), impl_->Text);
    return impl_->Text;
}

bool TXmlReader::BrokeOff() const {
    return impl_->Reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

std::string TXmlReader::ErrorText() const {
    return impl_->Reader.errorString().toStdString();
}

std::string TXmlReader::UnreadText() const {
    if (!impl_->Reader.hasError() || impl_->ErrorAt <= impl_->TokenEnd) return {};
    const QString document =
        QString::fromUtf8(impl_->Document.data(), static_cast<qsizetype>(impl_->Document.size()));
    return document.mid(impl_->TokenEnd, impl_->ErrorAt - impl_->TokenEnd).toStdString();
}

} // namespace korvant
