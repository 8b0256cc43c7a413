#include "selectioncenter.h"

#include <vector>

namespace registers {

SelectionCenter &SelectionCenter::defaultCenter()
{
    static SelectionCenter center;
    return center;
}

SelectionCenter::ObserverId SelectionCenter::addObserver(Handler handler)
{
    const ObserverId id = m_nextId++;
    m_observers.emplace(id, std::make_shared<const Handler>(std::move(handler)));
    return id;
}

void SelectionCenter::removeObserver(ObserverId id)
{
    m_observers.erase(id);
}

bool SelectionCenter::post(const SelectionNotice &notice)
{
    if (m_depth >= kMaximumDepth)
        return false;
    // Those observing when the post begins; each is asked again before its turn, since an
    // earlier handler may have removed it. The shared handler stays alive while it runs.
    std::vector<std::pair<ObserverId, std::shared_ptr<const Handler>>> receivers(m_observers.begin(),
                                                                                 m_observers.end());
    ++m_depth;
    for (const auto &[id, handler] : receivers) {
        if (m_observers.count(id))
            (*handler)(notice);
    }
    --m_depth;
    return true;
}

} // namespace registers
