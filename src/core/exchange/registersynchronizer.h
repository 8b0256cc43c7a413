#pragma once

#include "selectioncenter.h"

#include "document/documentobserver.h"

namespace registers {

class RegisterDocument;

// Connects one document to the selection center: every selection the document announces is
// posted, whether or not the document has a synchronization key, and while its key is
// non-empty the document follows the selections posted by the others. A document that takes
// new synchronization texts finishes its change at once, so that its own announcement follows
// inside the delivery and a chain of registers moves along in one go.
//
// Make one per open document, destroy it before the document.
class RegisterSynchronizer : public DocumentObserver
{
public:
    explicit RegisterSynchronizer(RegisterDocument &document,
                                  SelectionCenter &center = SelectionCenter::defaultCenter());
    ~RegisterSynchronizer() override;
    RegisterSynchronizer(const RegisterSynchronizer &) = delete;
    RegisterSynchronizer &operator=(const RegisterSynchronizer &) = delete;

    bool isListening() const { return m_observerId != 0; }

    void selectionAnnounced(const QList<CardPtr> &selectedCards) override;
    void syncKeyChanged(const std::optional<QString> &key) override;

private:
    void listen(bool on);
    void receive(const SelectionNotice &notice);

    RegisterDocument &m_document;
    SelectionCenter &m_center;
    SelectionCenter::ObserverId m_observerId = 0;
};

} // namespace registers
