/*
 * Builds the address-context source from the remembered settings. A list file that can no longer
 * be read gives an empty list, and the data folder is looked for from the remembered folder and
 * the program's own folder.
 */
#include "shell/address_context.h"

#include <QCoreApplication>
#include <QString>
#include <filesystem>

#include "common/file_io.h"
#include "network/ip_context.h"
#include "network/known_good.h"
#include "shell/remembered.h"

std::shared_ptr<IpContextSource> remembered_ip_context() {
    KnownGoodList known;
    if (const QString list = remembered::known_good_file(); !list.isEmpty()) {
        try {
            known = load_known_good(list.toStdString());
        } catch (const file_io::FileError&) {
            // Gone since it was chosen: the addresses are shown unmarked.
        }
    }
    const std::filesystem::path dir =
        find_ip_data_dir(remembered::ip_data_dir().toStdString(),
                         QCoreApplication::applicationDirPath().toStdString());
    return std::make_shared<IpContextSource>(dir, std::move(known));
}
