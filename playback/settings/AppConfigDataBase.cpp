/*
 * Forwards Save and Load to the shared backend, passing this record, and reports false when there
 * is none.
 */
#include "playback/settings/AppConfigDataBase.h"

bool CAppConfigDataBase::Save() {
    return m_backend ? m_backend->Save(this) : false;
}

bool CAppConfigDataBase::Load() {
    return m_backend ? m_backend->Load(this) : false;
}

void CAppConfigDataBase::SetBackend(std::shared_ptr<CAppConfigDataBackendBase> backend) {
    m_backend = std::move(backend);
}
