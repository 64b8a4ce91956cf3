// Tables: the items table shipped with the example data, read by row and
// column name through ITabFile, then edited and saved as a text table.
#include <cstdio>

#include "demo.h"
#include "keel/keel.h"
#include "keel/table/tab_file.h"
#include "keel/table/text_table.h"

void DemoTable(const DemoContext& ctx);

namespace {

const char kItems[] = "text\\items.txt";

void ShowItem(keel::ITabFile* items, const char* id) {
    char name[64];
    int32_t price = 0;
    float weight = 0;
    int32_t found = items->GetString(id, "name", "(unnamed)", name, sizeof name);
    items->GetInteger(id, "price", 0, &price);
    items->GetFloat(id, "weight", 0.0f, &weight);
    std::printf("  %-8s %-20s price %4d  weight %5.2f%s\n", id, name, price, weight,
                found == 1 ? "" : "  (default)");
}

void ShowTable(const char* title, keel::ITabFile* items) {
    if (items == nullptr) {
        std::printf("  %s: %s could not be read\n", title, kItems);
        return;
    }
    std::printf("  %s: %d rows x %d columns\n", title, items->GetHeight(), items->GetWidth());
    ShowItem(items, "sword");
    ShowItem(items, "ring");
    items->SetWarnings(0);  // the next item is missing on purpose
    ShowItem(items, "dragon");
}

void WriteShoppingList(const DemoContext& ctx) {
    keel::SetRootPath(ctx.workFolder);
    keel::ITabFile* list = keel::CreateTextTable();
    if (list == nullptr) return;
    list->AddColumn("item");
    list->AddColumn("count");
    list->SetString(2, 1, "arrows", 0);
    list->SetInteger(2, 2, 40);
    list->SetString(3, 1, "potion", 0);
    list->SetInteger(3, 2, 3);
    bool saved = list->Save("shopping.txt");
    std::printf("  text table with %d rows saved to shopping.txt in the work folder: %s\n", list->GetHeight(),
                saved ? "yes" : "no");
    list->Release();
}

}  // namespace

void DemoTable(const DemoContext& ctx) {
    DemoSection("Tables");
    keel::SetRootPath(ctx.dataFolder);
    // OpenTabFile asks every source in the search order, so the table comes
    // from a package when one holds it and from disk otherwise.
    keel::ITabFile* items = keel::OpenTabFile(kItems, 0, 0);
    ShowTable("through the file system", items);
    if (items != nullptr) items->Release();
    items = keel::OpenDiskTabFile(kItems);
    ShowTable("from disk only", items);
    if (items != nullptr) {
        char letters[3];
        keel::ColumnToLetters(items->FindColumn("price"), letters);
        int32_t price = 0;
        items->GetInteger(items->FindRow("bow"), letters, 0, &price, 0);
        std::printf("  column letters %s name the price column: bow costs %d\n", letters, price);
        items->Release();
    }
    WriteShoppingList(ctx);
    keel::SetRootPath(ctx.dataFolder);
}
