#pragma once

#include <memory>

class IpContextSource;

// An address-context source made from the remembered settings: the known-good list file chosen
// once (none, or one gone since it was chosen, marks nothing) and the address data folder
// (the remembered one, else beside the program, else the installed one). The data itself is
// read on the first lookup. Every tab that shows addresses makes its source here.
std::shared_ptr<IpContextSource> remembered_ip_context();
