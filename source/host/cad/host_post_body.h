// The post bodies of the stand-in host: what its faces database and its
// project hand the post-processor for a body (IPostBody, the interface the
// whole system shares), whose entity is the body as the modeler sees it.
#pragma once

#include "hostapi/IHostModeler.h"
#include "postapi/IPostBody.h"

namespace qvhost {

// A new post body over `body` (one reference taken of it), one reference
// for the caller; null for a null body.
IPostBody* CreateRegionPostBody(IHostModelerBody* body);

// The IPostBody methods of the host's post bodies, on the modeler body
// behind them (which may be null: no entity, no copy).
namespace post_body {
HRESULT Entity(IHostModelerBody* body, IDispatch** entity);
HRESULT Clone(IHostModelerBody* body, IPostBody** copy);
HRESULT Kind(IHostModelerBody* body, LONG* value);
// The host's post bodies carry no type information: IDispatch calls by
// name or number are not answered.
HRESULT TypeInfoCount(UINT* count);
}  // namespace post_body

}  // namespace qvhost
