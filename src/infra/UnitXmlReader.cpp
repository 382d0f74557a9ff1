/*
 * Wraps QXmlStreamReader in a pull interface that reports only elements, text inside the root, and
 * the end or an error. TImpl keeps the reader along with the name of the last element token, the
 * open-element depth, and the offsets used to show the text between the last good token and an
 * error. Next drives the reader, and Name, Attribute and Text read the state of the token it last
 * returned.
 */
#include "infra/UnitXmlReader.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace korvant {

struct TXmlReader::TImpl {
    explicit TImpl(std::string_view document)
        : Bytes(QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size()))),
          Reader(Bytes) {}
    QByteArray Bytes;
    QXmlStreamReader Reader;
    std::string Name;
    int Depth = 0;
    bool Ended = false;
    qint64 TokenEnd = 0; // character offset after the last reported token
    qint64 ErrorAt = 0;
};

TXmlReader::TXmlReader(std::string_view document) : impl_(std::make_unique<TImpl>(document)) {
    // Namespaces are resolved so that Name() is the local name whatever prefix a writer chose.
    impl_->Reader.setNamespaceProcessing(true);
}

TXmlReader::~TXmlReader() = default;

TXmlReader::TToken TXmlReader::Next() {
    auto& r = impl_->Reader;
    // End and Error are sticky: later calls read nothing more.
    if (impl_->Ended) return r.hasError() ? TToken::Error : TToken::End;
    while (true) {
        const auto token = r.readNext();
        // On an error this keeps the end of the last good token, where UnreadText starts.
        if (token != QXmlStreamReader::Invalid) impl_->TokenEnd = r.characterOffset();
        switch (token) {
        case QXmlStreamReader::StartElement:
            ++impl_->Depth;
            impl_->Name = r.name().toString().toStdString();
            return TToken::StartElement;
        case QXmlStreamReader::EndElement:
            impl_->Name = r.name().toString().toStdString();
            --impl_->Depth;
            return TToken::EndElement;
        case QXmlStreamReader::Characters:
            if (impl_->Depth == 0) continue; // white space around the root
            return TToken::Text;
        case QXmlStreamReader::EndDocument:
            impl_->Ended = true;
            return TToken::End;
        case QXmlStreamReader::Invalid:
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

// Valid right after a StartElement; matched by local name only, so any prefix or namespace is
// accepted.
std::optional<std::string> TXmlReader::Attribute(std::string_view localName) const {
    const QString wanted = QString::fromUtf8(localName.data(), static_cast<qsizetype>(localName.size()));
    for (const auto& attribute : impl_->Reader.attributes())
        if (attribute.name() == wanted) return attribute.value().toString().toStdString();
    return std::nullopt;
}

std::string TXmlReader::Text() const {
    return impl_->Reader.text().toString().toStdString();
}

bool TXmlReader::BrokeOff() const {
    return impl_->Reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

std::string TXmlReader::ErrorText() const {
    return impl_->Reader.errorString().toStdString();
}

std::string TXmlReader::UnreadText() const {
    // Empty when reading did not fail or the error came right at the last token's end; otherwise
    // it holds the characters the reader consumed past the last good token.
    if (!impl_->Reader.hasError() || impl_->ErrorAt <= impl_->TokenEnd) return {};
    const QString document = QString::fromUtf8(impl_->Bytes);
    return document.mid(impl_->TokenEnd, impl_->ErrorAt - impl_->TokenEnd).toStdString();
}

} // namespace korvant
