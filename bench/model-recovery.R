# Recovery of the time-varying models' parameters by fit_ddm(model = ):
# parameter sets drawn at random for a collapsing-boundary model (Weibull,
# kappa held at 3, the start at the midpoint) and for the conflict model
# (congruent and incongruent trials), data from the random walk
# (rmodel(method = "walk")) and from the sampler (method = "inverse") in
# turn, each fit compared with a careful search: Nelder-Mead, slow and
# long, from the truth and from the fit, each end polished by nlminb.
# Per fit: converged, the log-likelihood short of the careful search, and
# the estimates against the truth in standard errors.
#
#   nice Rscript bench/model-recovery.R LIB [SETS] [OUT]
#
# (several OUT files are summarised together by giving them joined by
# commas as OUT with SETS = 0.)
#
# Rows are appended to OUT (a CSV file, default model-recovery.csv) as
# they come, so that a run cut short keeps what it has; the summary table
# is printed at the end (and by running with SETS = 0 on the same OUT).

args <- commandArgs(TRUE)
lib <- if (length(args) >= 1L) args[1L] else NULL
sets <- if (length(args) >= 2L) as.integer(args[2L]) else 20L
out <- if (length(args) >= 3L) args[3L] else "model-recovery.csv"
# RECOVERY_MODELS (names, comma-separated) and RECOVERY_FROM (the first
# set) split a study over several processes, each with its own OUT.
only <- strsplit(Sys.getenv("RECOVERY_MODELS", "collapse,conflict"), ",")[[1L]]
from <- as.integer(Sys.getenv("RECOVERY_FROM", "1"))
library(velkor, lib.loc = lib)
options(velkor.threads = 1L)
ns <- asNamespace("velkor")

models <- list(
  collapse = list(
    model = ddm_model(bound = bound_weibull()),
    fixed = list(z = "default", kappa = 3), n = 800, congruency = FALSE,
    draw = function() list(v = runif(1, -0.3, 0.3), a = runif(1, 0.08, 0.16),
                           collapse = runif(1, 0.2, 0.8),
                           lambda = runif(1, 0.3, 1), Ter = runif(1, 0.2, 0.4),
                           st = runif(1, 0.02, 0.15))),
  conflict = list(
    model = ddm_model(drift = drift_conflict()),
    fixed = list(z = "default"), n = 400, congruency = TRUE,
    draw = function() list(v = runif(1, 0.15, 0.4), A = runif(1, 0.02, 0.06),
                           tau = runif(1, 0.03, 0.1), alpha = runif(1, 1.8, 3),
                           a = runif(1, 0.09, 0.14), Ter = runif(1, 0.25, 0.35),
                           st = runif(1, 0.02, 0.1))))

# Data of one set: n trials (n of each congruency for the conflict model).
simulate_set <- function(study, truth, method) {
  held <- study$fixed[vapply(study$fixed, is.numeric, NA)]
  p <- c(truth, held)
  if ("z" %in% study$model$parameters$name) p$z <- p$a / 2
  if (!study$congruency)
    return(do.call(rmodel, c(list(study$n, study$model, method = method), p)))
  do.call(rbind, lapply(c(1, -1), function(sg) {
    q <- p
    q$A <- sg * p$A
    d <- do.call(rmodel, c(list(study$n, study$model, method = method), q))
    d$congruency <- if (sg > 0) "congruent" else "incongruent"
    d
  }))
}

# The careful search: Nelder-Mead in the fit's coordinates from the truth
# and from the fit, then nlminb from each end; the best value.
careful <- function(fit, study, truth, d) {
  P <- ns$model_problem(d, study$model, list(), fit$fixed, 0.1, "ml", "rt",
                        "response", "upper", list(),
                        if (study$congruency) "congruency")
  C <- P$coef
  f <- function(th) as.vector(P$objective(th))
  from <- list(truth = ns$coef_coordinates(C, unlist(truth[C$name])),
               fit = fit$profile$theta)
  best <- Inf
  for (th in from) {
    r <- optim(th, f, method = "Nelder-Mead",
               control = list(maxit = 1500, reltol = 1e-12))
    r2 <- ns$model_nlminb(r$par, f)
    best <- min(best, r$value, r2$objective)
  }
  best
}

header <- !file.exists(out) && sets > 0L
for (mname in intersect(names(models), only)) {
  study <- models[[mname]]
  for (j in seq_len(sets)[seq_len(sets) >= from]) {
    set.seed(1000 * match(mname, names(models)) + j)
    truth <- study$draw()
    method <- if (j %% 2L) "walk" else "inverse"
    d <- tryCatch(simulate_set(study, truth, method),
                  error = function(e) conditionMessage(e))
    if (is.character(d)) { message(mname, " ", j, ": ", d); next }
    t0 <- proc.time()[["elapsed"]]
    fit <- tryCatch(fit_ddm(d, model = study$model, fixed = study$fixed,
                            congruency = if (study$congruency) "congruency"),
                    error = function(e) conditionMessage(e))
    secs <- proc.time()[["elapsed"]] - t0
    if (is.character(fit)) { message(mname, " ", j, ": ", fit); next }
    ll_careful <- -careful(fit, study, truth, d)
    cf <- coef(fit)
    se <- sqrt(diag(vcov(fit)))
    zs <- (cf - unlist(truth[names(cf)])) / se
    row <- data.frame(model = mname, set = j, data = method, n = nrow(d),
                      converged = fit$converged, seconds = round(secs, 2),
                      loglik = fit$loglik, careful = ll_careful,
                      short = ll_careful - fit$loglik,
                      max_abs_z = max(abs(zs), na.rm = TRUE),
                      z = paste(sprintf("%s=%.2f", names(zs), zs), collapse = " "),
                      message = fit$message)
    utils::write.table(row, out, sep = ",", append = !header,
                       col.names = header, row.names = FALSE)
    header <- FALSE
    message(sprintf("%s %d (%s): converged %s, short %.4f, max |z| %.2f, %.1f s",
                    mname, j, method, fit$converged, row$short, row$max_abs_z,
                    secs))
  }
}

# The table: per model and source of data, the fits, the converged ones,
# the most a converged fit falls short of the careful search (and any
# fit), the shares of |z| within 2 and 3 (of all fits' coefficients with a
# standard error, and within 2 of the converged fits').
outs <- strsplit(out, ",")[[1L]]
if (all(file.exists(outs))) {
  r <- do.call(rbind, lapply(outs, utils::read.csv))
  r <- r[!duplicated(r[c("model", "set")]), ]
  # (A coefficient at a bound has no standard error: its z is NA.)
  zs <- lapply(strsplit(r$z, " "), function(x)
    suppressWarnings(as.numeric(sub(".*=", "", x))))
  r$within2 <- vapply(zs, function(z) mean(abs(z) < 2, na.rm = TRUE), 0)
  r$within3 <- vapply(zs, function(z) mean(abs(z) < 3, na.rm = TRUE), 0)
  tab <- do.call(rbind, lapply(split(r, list(r$model, r$data), drop = TRUE),
                               function(g) data.frame(
    model = g$model[1], data = g$data[1], fits = nrow(g),
    converged = sum(g$converged),
    max_short_converged = if (any(g$converged)) max(g$short[g$converged]) else NA,
    max_short_all = max(g$short),
    z_within_2 = round(mean(g$within2, na.rm = TRUE), 3),
    z_within_3 = round(mean(g$within3, na.rm = TRUE), 3),
    z_within_2_converged = round(mean(g$within2[g$converged], na.rm = TRUE), 3),
    median_seconds = stats::median(g$seconds))))
  rownames(tab) <- NULL
  print(tab, digits = 4)
  bad <- r[r$converged & r$short > 0.01, ]
  if (nrow(bad)) {
    cat("Converged fits short of the careful search by more than 0.01:\n")
    print(bad[c("model", "set", "data", "short")])
  }
}
