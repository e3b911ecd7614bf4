// The program's embedded files: themes, icons, device pictures, the translation and the map
// page. They live
// in a static library, so the program (and every test that needs them) registers them once.
#ifndef QUORSEL_RESOURCES_H
#define QUORSEL_RESOURCES_H

void initQuorselResources();

#endif
