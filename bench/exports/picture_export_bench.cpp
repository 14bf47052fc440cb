// The picture export of one cut plot at 1024 x 768 against a plain OSMesa
// program that draws the same triangles:
//   - BM_CutPlotPicture: CDoc::ExportPlot of the channel's temperature cut
//     plot (contours in 30 levels on its mid plane z = 0.02, no vectors)
//     as a 24-bit BMP: the off-screen context on its DIB section, the
//     camera fitted to the domain, the plot drawn from the results
//     library, the legend, the file written whole;
//   - BM_PlainOSMesa: the primitives the export drew (captured once, with
//     their colours and the export's matrices) drawn by OSMesa directly
//     into a 1024 x 768 buffer in immediate mode, read back and written
//     with fwrite as the same BMP bytes.
// The results file comes from POST_EXPORT_FLD (run.sh solves a copy of
// examples/channel). Frames per second are the items_per_second counter.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "platform/com/bstr.h"
#include "platform/win/paths.h"
#include "post/plots/CPlotViewRecord.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/CRefItem.h"
#include "post/render/CMediaData.h"
#include "post/render/CPlotRanges.h"
#include "post/render/ModelView.h"
#include "post_view_doc.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kPlaneZ = 0.02;

const wchar_t* GuidOf(const SFparDesc* table, const wchar_t* name) {
  for (const SFparDesc* row = table; row->name != nullptr; ++row)
    if (std::wcscmp(row->name, name) == 0) return row->guid;
  return L"";
}

// --- the primitives the export draws, captured once ---
// The bench's own glBegin, glEnd, glColor3f(v) and glVertex3f(v) note the
// primitives (mode, vertices with their colours) and the matrices of the
// first one while capturing, then call Mesa's.
struct SPrimitive {
  GLenum mode;
  std::vector<float> vertices;  // x, y, z, r, g, b
};
bool g_capturing = false;
std::vector<SPrimitive> g_primitives;
float g_colour[3] = {1, 1, 1};
double g_matrices[32];
bool g_haveMatrices = false;

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void glBegin(GLenum mode) {
  static auto real = Real<void (*)(GLenum)>("glBegin");
  if (g_capturing) {
    if (!g_haveMatrices) {
      glGetDoublev(GL_MODELVIEW_MATRIX, g_matrices);
      glGetDoublev(GL_PROJECTION_MATRIX, g_matrices + 16);
      g_haveMatrices = true;
    }
    g_primitives.push_back({mode, {}});
  }
  real(mode);
}
extern "C" void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
  static auto real = Real<void (*)(GLfloat, GLfloat, GLfloat)>("glColor3f");
  g_colour[0] = r, g_colour[1] = g, g_colour[2] = b;
  real(r, g, b);
}
extern "C" void glColor3fv(const GLfloat* v) {
  static auto real = Real<void (*)(const GLfloat*)>("glColor3fv");
  g_colour[0] = v[0], g_colour[1] = v[1], g_colour[2] = v[2];
  real(v);
}
extern "C" void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  static auto real = Real<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  if (g_capturing && !g_primitives.empty())
    g_primitives.back().vertices.insert(g_primitives.back().vertices.end(), {x, y, z, g_colour[0], g_colour[1], g_colour[2]});
  real(x, y, z);
}
extern "C" void glVertex3fv(const GLfloat* v) {
  static auto real = Real<void (*)(const GLfloat*)>("glVertex3fv");
  if (g_capturing && !g_primitives.empty())
    g_primitives.back().vertices.insert(g_primitives.back().vertices.end(),
                                        {v[0], v[1], v[2], g_colour[0], g_colour[1], g_colour[2]});
  real(v);
}

namespace {

class ExportSetup : public benchsupport::ResultsViewSetup {
 public:
  bool Open() {
    if (!OpenView("POST_EXPORT_FLD", 256)) return false;
    auto* host = reinterpret_cast<IHostModelView*>(0x1000);
    CModelView* view = view_.release();
    view->m_viewport = {0, 0, 256, 256};
    doc_->AddView(host, view);
    doc_->SelectView(host);
    view->ApplyViewSettings();
    CQVPostViewSettings& s = view->Settings();
    s.contoursParam = GuidOf(FparScalarTable, L"Temperature");
    s.contoursLevels = 30;
    plot_ = CreatePostFeature<CQVPostCutPlot>();
    plot_->identifier = plot_->name = L"C1";
    plot_->SetDoc(doc_);
    plot_->modelView = view;
    plot_->useSWGeometry = 0;
    link_->GetDomainBox(plot_->box);
    CRefItemEx* plane = CRefItemEx::CreateObject();
    plane->refType = qvRefScreenPlane;
    plane->normal[2] = plane->axis[0] = 1.0;
    plane->offset = kPlaneZ;
    plane->offsetMin = plot_->box[4];
    plane->offsetMax = plot_->box[5];
    plot_->references.Add(plane);
    for (int32_t key : {kMediumFluid, kMediumSolid}) {
      auto* media = new CMediaData();
      media->PlotMode[CMediaData::kContours] = 1;
      plot_->SetMedia(key, media);
    }
    if (doc_->LoadCutPlot4(plot_) == 0) return false;
    options_ = CQVExportOptions::Create();
    options_->exportType = 0;
    options_->sizePreset = 2;  // 1024 x 768
    options_->colorDepth = 2;
    CPlotViewRecord* front = CPlotViewRecord::Create();
    front->orientation = 1;
    options_->SetImageSettings(front);
    front->Release();
    file_ = std::string(folder_) + "/picture.bmp";
    options_->SetFileName(qv::Bstr(qv::to_stored_path(file_)).get(), nullptr);
    return true;
  }
  int Export() {
    CPlotRanges ranges;
    ranges.Fill(doc_->GetModelView());
    return doc_->ExportPlot(options_, 0, plot_, &ranges);
  }
  // The export once more with its primitives noted.
  void Capture() {
    g_capturing = true;
    Export();
    g_capturing = false;
  }
  void Close() {
    if (options_ != nullptr) options_->Release();
    if (plot_ != nullptr) plot_->Release();
    CloseView();
  }

  CQVPostCutPlot* plot_ = nullptr;
  CQVExportOptions* options_ = nullptr;
  std::string file_;
};

ExportSetup* g_setup = nullptr;

bool Ready(benchmark::State& state) {
  if (g_setup != nullptr) return true;
  state.SkipWithError("set POST_EXPORT_FLD to a results file of the channel (bench/exports/run_picture.sh)");
  return false;
}

void BM_CutPlotPicture(benchmark::State& state) {
  if (!Ready(state)) return;
  int written = 1;
  for (auto _ : state) written &= g_setup->Export();
  if (!written) state.SkipWithError("the picture was not written");
  state.SetItemsProcessed(state.iterations());
}

// The BMP bytes of a 24-bit bottom-up picture.
void WriteBmp(const std::string& path, const std::vector<uint8_t>& rows) {
  const uint32_t image = static_cast<uint32_t>(rows.size()), size = 54 + image;
  uint8_t header[54] = {'B', 'M'};
  auto put = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k) header[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put(2, size), put(10, 54), put(14, 40), put(18, kWidth), put(22, kHeight);
  header[26] = 1, header[28] = 24;
  put(34, image);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(header, 1, sizeof header, f);
  std::fwrite(rows.data(), 1, rows.size(), f);
  std::fclose(f);
}

void BM_PlainOSMesa(benchmark::State& state) {
  if (!Ready(state)) return;
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  std::vector<uint8_t> buffer(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<uint8_t> rows(static_cast<size_t>(kWidth * 3 + 3) / 4 * 4 * kHeight);
  const std::string file = g_setup->file_ + ".plain";
  for (auto _ : state) {
    OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(g_matrices + 16);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(g_matrices);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const SPrimitive& p : g_primitives) {
      glBegin(p.mode);
      for (size_t v = 0; v + 6 <= p.vertices.size(); v += 6) {
        glColor3fv(&p.vertices[v + 3]);
        glVertex3fv(&p.vertices[v]);
      }
      glEnd();
    }
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, rows.data());
    WriteBmp(file, rows);
  }
  OSMesaDestroyContext(context);
  unlink(file.c_str());
  size_t vertices = 0;
  for (const SPrimitive& p : g_primitives) vertices += p.vertices.size() / 6;
  state.counters["primitives"] = static_cast<double>(g_primitives.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CutPlotPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainOSMesa)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto setup = std::make_unique<ExportSetup>();
  if (setup->Open()) {
    setup->Capture();
    if (g_haveMatrices) g_setup = setup.get();
  }
  benchmark::RunSpecifiedBenchmarks();
  g_setup = nullptr;
  setup->Close();
  benchmark::Shutdown();
  return 0;
}
