// SPDX-License-Identifier: GPL-3.0-or-later

// Prints where the catalogue of an executable in this program's place lives, worked out as the window does at
// start; with --save it then makes the directory and saves an empty catalogue there, as the window's close does.
// The install tests copy it beside the installed programs and run it as other users.
#include "catalogue/Catalogue.h"
#include "storage/CatalogueFile.h"
#include "storage/CatalogueLocation.h"

#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    try {
        const std::string location = vellora::catalogueLocation(vellora::executableDirectory());
        std::cout << location << std::endl;
        if (argc > 1 && std::string_view(argv[1]) == "--save") {
            vellora::ensureCatalogueDirectory(location);
            const vellora::Catalogue tree;
            vellora::SaveCatalogue(tree, location);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
