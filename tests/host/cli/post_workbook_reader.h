// A saved workbook read back for the checks of the `tevlor post` lines
// that write tables: the archive unzipped by Python's zipfile (the check
// reads the sheet XML, never the program's own reader).
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/run_program.h"

namespace posttest {

// The sheets of a saved workbook (name order), whether it has a macro part
// and passes the archive's own test, and the cells of every worksheet by
// A1 name (numbers as numbers, texts as texts).
inline constexpr char kReadWorkbook[] = R"py(
import json, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
def text(n): return z.read(n).decode('utf-8')
strings = []
if 'xl/sharedStrings.xml' in names:
    for si in re.findall(r'<si>(.*?)</si>', text('xl/sharedStrings.xml'), re.S):
        strings.append(''.join(re.findall(r'<t[^>]*>(.*?)</t>', si, re.S)))
rels = dict(re.findall(r'<Relationship [^>]*Id="([^"]+)"[^>]*Target="([^"]+)"', text('xl/_rels/workbook.xml.rels')))
rels.update({k: v for v, k in re.findall(r'<Relationship [^>]*Target="([^"]+)"[^>]*Id="([^"]+)"', text('xl/_rels/workbook.xml.rels'))})
out = {'sheets': [], 'cells': {}, 'vba': any('vbaProject' in n for n in names), 'ok': z.testzip() is None}
for name, rid in re.findall(r'<sheet [^>]*name="([^"]*)"[^>]*r:id="([^"]+)"', text('xl/workbook.xml')):
    out['sheets'].append(name)
    target = 'xl/' + rels[rid].lstrip('/').replace('xl/', '', 1)
    if 'worksheets/' not in target: continue
    cells = {}
    for ref, attrs, body in re.findall(r'<c r="([A-Z]+[0-9]+)"([^>]*?)(?:/>|>(.*?)</c>)', text(target), re.S):
        v = re.search(r'<v>(.*?)</v>', body) or re.search(r'<t[^>]*>(.*?)</t>', body)
        if not v: continue
        if 't="s"' in attrs: cells[ref] = strings[int(v.group(1))]
        elif 't="' in attrs: cells[ref] = v.group(1)
        else: cells[ref] = float(v.group(1))
    out['cells'][name] = cells
print(json.dumps(out))
)py";

inline nlohmann::json ReadWorkbook(const std::filesystem::path& path) {
  const hosttest::SRun run = hosttest::run_program({"/usr/bin/python3", "-c", kReadWorkbook, path.string()});
  if (run.code != 0) return nlohmann::json();
  return nlohmann::json::parse(run.out, nullptr, false);
}

}  // namespace posttest
