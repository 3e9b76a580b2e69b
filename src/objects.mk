# The objects of the three libraries and the headers they depend on, for
# src/Makevars and src/Makevars.win alike. velkor (the shared library R
# CMD INSTALL links, $(SHLIB)) takes CDF_OBJECTS and WALK_OBJECTS, the
# distribution function and the simulators; zigpath the simulators alone,
# from the same objects; ddmdist DIST_OBJECTS.
CDF_OBJECTS = cdf/cdfdif.o cdf/cdfdifn.o cdf/prepare_cdf.o \
	cdf/evaluate_cdf.o cdf/lower_probability.o cdf/late_nodes.o \
	cdf/late_series.o cdf/remainder_late.o cdf/start_terms.o \
	cdf/window_factors.o cdf/window_node.o cdf/remainder_window.o
WALK_OBJECTS = walk/zigpath.o walk/zigpath2.o
QUADRATURE_OBJECTS = ddmdist/quadrature/chebyshev.o \
	ddmdist/quadrature/drift_rule.o ddmdist/quadrature/expm1_quick.o \
	ddmdist/quadrature/integrate.o ddmdist/quadrature/integrate_vector.o
MODEL_OBJECTS = ddmdist/model/add_slope_terms.o \
	ddmdist/model/add_start_rule.o ddmdist/model/make_model.o
BOUNDARY_OBJECTS = ddmdist/boundary/drift_cuts.o \
	ddmdist/boundary/prob_lower.o ddmdist/boundary/prob_lower_rule.o \
	ddmdist/boundary/prob_lower_slopes.o
PASSAGE_OBJECTS = ddmdist/passage/early_window.o \
	ddmdist/passage/fpt_log_density.o ddmdist/passage/late_sums.o \
	ddmdist/passage/small_time_cdf.o ddmdist/passage/start_large_time.o \
	ddmdist/passage/start_log_density.o ddmdist/passage/start_slopes.o \
	ddmdist/passage/start_small_time.o
TABLE_OBJECTS = ddmdist/table/table_invert_u.o \
	ddmdist/table/table_slope_W.o ddmdist/table/time_table.o
WINDOW_FAST_OBJECTS = ddmdist/density/window_fast.o \
	ddmdist/density/window_fast_panels.o ddmdist/density/window_fast_parts.o \
	ddmdist/density/window_fast_rule.o ddmdist/density/window_fast_series.o
DENSITY_OBJECTS = ddmdist/density/model_log_density.o \
	ddmdist/density/window_gradient.o ddmdist/density/window_slopes.o \
	$(WINDOW_FAST_OBJECTS)
DISTRIBUTION_OBJECTS = ddmdist/cdf/model_cdf.o \
	ddmdist/cdf/model_cdf_fast.o ddmdist/cdf/model_cdf_slopes.o
SAMPLE_OBJECTS = ddmdist/sample/inverse_sample.o \
	ddmdist/sample/model_quantile.o
CONSTANT_OBJECTS = ddmdist/constant/cdf_few.o \
	ddmdist/constant/cdf_values.o ddmdist/constant/density_values.o \
	ddmdist/constant/family.o ddmdist/constant/group_table.o \
	ddmdist/constant/params.o ddmdist/constant/quantile_values.o \
	ddmdist/constant/sample_groups.o ddmdist/constant/user_gradient.o
RUNTIME_OBJECTS = ddmdist/runtime/arena.o ddmdist/runtime/columns.o \
	ddmdist/runtime/grouping.o ddmdist/runtime/scheduling.o \
	ddmdist/runtime/threads.o
API_OBJECTS = ddmdist/api/callable.o ddmdist/api/calls.o \
	ddmdist/api/checks.o ddmdist/api/marshal.o \
	ddmdist/api/quadrature_nodes.o ddmdist/api/register.o \
	ddmdist/api/sample_call.o
DIST_OBJECTS = $(QUADRATURE_OBJECTS) $(MODEL_OBJECTS) $(BOUNDARY_OBJECTS) \
	$(PASSAGE_OBJECTS) $(TABLE_OBJECTS) $(DENSITY_OBJECTS) \
	$(DISTRIBUTION_OBJECTS) $(SAMPLE_OBJECTS) $(CONSTANT_OBJECTS) \
	$(RUNTIME_OBJECTS) $(API_OBJECTS)

# Objects depend on the headers they include.
$(CDF_OBJECTS): cdf/cdf.h cdf/prepared.h cdf/quadrature.h host/entry.h \
	host/export.h host/services.h
$(WALK_OBJECTS): host/entry.h host/export.h host/services.h
# A layer's objects depend on its header and those below it.
QUADRATURE_H = ddmdist/quadrature/quadrature.h \
	ddmdist/quadrature/node_tables.inc
MODEL_H = ddmdist/model/model.h $(QUADRATURE_H)
BOUNDARY_H = ddmdist/boundary/boundary.h $(MODEL_H)
PASSAGE_H = ddmdist/passage/passage.h $(MODEL_H)
TABLE_H = ddmdist/table/table.h $(BOUNDARY_H) $(PASSAGE_H)
DENSITY_H = ddmdist/density/density.h $(TABLE_H)
DISTRIBUTION_H = ddmdist/cdf/cdf.h $(TABLE_H)
SAMPLE_H = ddmdist/sample/sample.h $(DISTRIBUTION_H)
$(QUADRATURE_OBJECTS): $(QUADRATURE_H)
$(MODEL_OBJECTS): $(MODEL_H)
$(BOUNDARY_OBJECTS): $(BOUNDARY_H)
$(PASSAGE_OBJECTS): $(PASSAGE_H)
$(TABLE_OBJECTS): $(TABLE_H)
$(DENSITY_OBJECTS): $(DENSITY_H)
# window_fast's pieces share its internal header.
$(WINDOW_FAST_OBJECTS): ddmdist/density/window_fast.h
$(DISTRIBUTION_OBJECTS): $(DISTRIBUTION_H)
$(SAMPLE_OBJECTS): $(SAMPLE_H)
FAMILY_H = ddmdist/family/family.h
CONSTANT_H = ddmdist/constant/constant.h $(FAMILY_H) $(DENSITY_H) $(SAMPLE_H)
RUNTIME_H = ddmdist/runtime/runtime.h $(FAMILY_H)
$(CONSTANT_OBJECTS): $(CONSTANT_H) host/services.h
$(RUNTIME_OBJECTS): $(RUNTIME_H) host/services.h
$(API_OBJECTS): ddmdist/api/api.h $(CONSTANT_H) $(RUNTIME_H) host/services.h
ddmdist/api/register.o: host/export.h
