// Writes the bundled templates of the matcher tests into a folder: for each
// print of the list (real images and copies of them turned and moved or cut
// differently), the template extracted by the library at the size limits 384
// and 1024 in the native format, and at 1024 as ISO/IEC 19794-2 and ANSI
// INCITS 378 records; and prints.txt, one line per print with its name and
// the number of its finger (prints of one finger share it).
//
//   tqm_make_templates TEST_DATA_DIR OUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "engine/extraction_test_images.h"
#include "include/tqextractor.h"
#include "matcher_prints.h"

using namespace tqe;
using test_images::GreyPixels;

namespace {

bool Write(const std::string& path, const unsigned char* data, int size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tqm_make_templates TEST_DATA_DIR OUT_DIR\n");
    return 2;
  }
  const std::string data = argv[1], out = argv[2];
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) return 1;
  struct Kind {
    const char* suffix;
    int type, limit;
  };
  const Kind kinds[] = {{"384.tpl", TQE_TEMPLATE_NATIVE, 384},
                        {"1024.tpl", TQE_TEMPLATE_NATIVE, 1024},
                        {"1024.iso", TQE_TEMPLATE_ISO19794_2, 1024},
                        {"1024.ansi", TQE_TEMPLATE_ANSI378, 1024}};
  int status = 0;
  FILE* list = std::fopen((out + "/prints.txt").c_str(), "w");
  if (!list) return 1;
  for (const test::MatcherPrint& print : test::MatcherPrints()) {
    std::fprintf(list, "%s %d\n", print.name, print.finger);
    const GreyPixels image = test::LoadMatcherPrint(data, print);
    if (image.empty()) {
      std::fprintf(stderr, "cannot load %s\n", print.name);
      return 1;
    }
    for (const Kind& kind : kinds) {
      TQE_SetTemplateType(handle, kind.type);
      TQE_SetParameter(handle, TQE_PARAM_SIZE_LIMIT, &kind.limit);
      std::vector<unsigned char> templ(static_cast<size_t>(kind.limit));
      int size = 0, quality = 0;
      const std::string path = out + "/" + print.name + "." + kind.suffix;
      if (TQE_Extract(handle, image.pixels.data(), image.width, image.height, 500, templ.data(),
                      &size, &quality) != TQE_OK ||
          !Write(path, templ.data(), size)) {
        std::fprintf(stderr, "%s: failed\n", path.c_str());
        status = 1;
      }
    }
  }
  TQE_Delete(handle);
  if (std::fclose(list) != 0) status = 1;
  return status;
}
