/*
 * Writes a FITS file through cfitsio with one binary-table extension named STARS, holding numeric
 * columns written as doubles and text columns written as strings.
 */
#include "tests/support/fits_table.h"

#include <fitsio.h>

#include <cstdio>

namespace vesquin::test {

bool write_fits_table(const std::string& path, const std::vector<TableColumn>& columns) {
    if (columns.empty()) return false;
    // cfitsio will not create a file that already exists, so any earlier file is deleted first.
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    std::vector<char*> names, forms;
    for (const TableColumn& c : columns) {
        names.push_back(const_cast<char*>(c.name.c_str()));
        forms.push_back(const_cast<char*>(c.form.c_str()));
    }
    // The row count comes from the first column alone: its text entries for an 'A' form, otherwise
    // its values.
    const long long rows =
        static_cast<long long>(columns[0].form.back() == 'A' ? columns[0].text.size() : columns[0].values.size());
    // The '!' form is not used: the path is created fresh above and taken literally.
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_tbl(f, BINARY_TBL, rows, static_cast<int>(columns.size()), names.data(), forms.data(), nullptr,
                    "STARS", &status);
    // cfitsio calls made with a nonzero status do nothing, so a failure at any step carries
    // through to the status returned at the end.
    for (std::size_t k = 0; k < columns.size() && status == 0; ++k) {
        const TableColumn& c = columns[k];
        const int number = static_cast<int>(k) + 1;
        if (c.form.back() == 'A') {
            std::vector<char*> text;
            for (const std::string& t : c.text) text.push_back(const_cast<char*>(t.c_str()));
            fits_write_col(f, TSTRING, number, 1, 1, static_cast<long long>(text.size()), text.data(), &status);
        } else {
            fits_write_col(f, TDOUBLE, number, 1, 1, static_cast<long long>(c.values.size()),
                           const_cast<double*>(c.values.data()), &status);
        }
    }
    if (f) fits_close_file(f, &status);
    return status == 0;
}

}  // namespace vesquin::test
