#pragma once

class QCoreApplication;

namespace quorvel {

// Loads Qt's own Japanese texts (file dialog, standard buttons), whatever the
// system's language. Returns whether they were found.
bool install_japanese_translations(QCoreApplication& app);

}  // namespace quorvel
