# The time of fits of time-varying models by fit_ddm(model = ), "ml",
# default starts, one thread: the conflict model (v, A, tau, alpha, a, Ter
# and sTer with a beta start of shape 3 held, or the variant below; 1000
# congruent and 1000 incongruent trials; its target 10 s) and collapsing boundaries (Weibull
# with kappa held at 3, and linear; 1000 trials; target 5 s), each beside
# the time-constant fit (a, v, Ter, st; z = a/2) of the same data in the
# same run, with the count of evaluations of the likelihood, the time of
# one, and the machine's load average (1 minute) before each fit.
#
# Environment: VELKOR_LIB (installed package), BENCH_OUT_MODEL_FIT (CSV).
.libPaths(c(normalizePath(Sys.getenv("VELKOR_LIB", "build/lib")), .libPaths()))
library(velkor)
options(velkor.threads = 1)
ns <- asNamespace("velkor")

evaluations <- 0
suppressMessages(trace("model_loglik", function() evaluations <<- evaluations + 1,
                       print = FALSE, where = ns))
load_now <- function() {
  x <- tryCatch(readLines("/proc/loadavg", 1L), error = function(e) NA)
  as.numeric(strsplit(x, " ")[[1L]][1L])
}
timed <- function(f) {
  evaluations <<- 0
  load <- load_now()
  t0 <- proc.time()[["elapsed"]]
  fit <- tryCatch(f(), error = function(e) e)
  list(seconds = proc.time()[["elapsed"]] - t0, fit = fit, load = load,
       evaluations = evaluations)
}

conflict_data <- function(model, p, n) {
  set.seed(7)
  do.call(rbind, lapply(c(1, -1), function(sg) {
    q <- p
    q$A <- sg * p$A
    d <- do.call(rmodel, c(list(n, model), q))
    d$congruency <- if (sg > 0) "congruent" else "incongruent"
    d
  }))
}

cases <- list()
# The conflict model as asked for, v, A, tau, alpha, a, Ter and sTer with a
# beta start: its likelihood is timed once (one evaluation of 2000
# trials), and fitted where 400 evaluations (about what a fit takes)
# would stay within twice the target; otherwise the fit is of the variant
# with a point start at a/2 and a uniform non-decision time (v, A, tau,
# alpha, a, Ter, st), whose readout is cheaper.
conflict <- ddm_model(drift = "conflict", start = start_beta(),
                      nondecision = "normal")
p <- list(v = 0.3, A = 0.04, tau = 0.05, alpha = 2.5, a = 0.12, Ter = 0.3,
          sTer = 0.03, zshape = 3)
d <- conflict_data(conflict, p, 1000)
sg <- ifelse(d$congruency == "congruent", 1, -1)
one <- system.time(do.call(ddm_loglik, c(list(d$rt, d$response, model = conflict),
                                         modifyList(p, list(A = sg * p$A)))))[["elapsed"]]
beta_normal <- data.frame(fit = "conflict (beta start, normal non-decision): one evaluation, 2000 trials",
                          seconds = one, load = load_now())
if (400 * one <= 20) {
  cases[["conflict (beta start, normal non-decision), 2000 trials"]] <- list(
    target = 10, data = d,
    fit = function() fit_ddm(d, model = conflict, fixed = list(zshape = 3),
                             congruency = "congruency"))
} else {
  conflict <- ddm_model(drift = "conflict")
  p <- list(v = 0.3, A = 0.04, tau = 0.05, alpha = 2.5, a = 0.12, Ter = 0.3,
            st = 0.06, z = 0.06)
  d <- conflict_data(conflict, p, 1000)
  cases[["conflict (point start, uniform non-decision), 2000 trials"]] <- list(
    target = 10, data = d,
    fit = function() fit_ddm(d, model = conflict, fixed = list(z = "default"),
                             congruency = "congruency"))
}
weibull <- ddm_model(bound = "weibull")
set.seed(8)
dw <- rmodel(1000, weibull, v = 0.2, a = 0.12, collapse = 0.5, lambda = 0.6,
             kappa = 3, Ter = 0.3, st = 0.1, z = 0.06)
cases[["Weibull collapse (kappa held), 1000 trials"]] <- list(
  target = 5, data = dw,
  fit = function() fit_ddm(dw, model = weibull,
                           fixed = list(z = "default", kappa = 3)))
linear <- ddm_model(bound = "linear")
set.seed(9)
dl <- rmodel(1000, linear, v = 0.2, a = 0.12, collapse = 0.02, Ter = 0.3,
             st = 0.1, z = 0.06)
cases[["linear collapse, 1000 trials"]] <- list(
  target = 5, data = dl,
  fit = function() fit_ddm(dl, model = linear, fixed = list(z = "default")))

rows <- NULL
for (nm in names(cases)) {
  cs <- cases[[nm]]
  r <- timed(cs$fit)
  b <- timed(function() fit_ddm(cs$data, fixed = list(eta = 0, sz = 0,
                                                      z = "a/2")))
  ok <- inherits(r$fit, "ddm_fit")
  rows <- rbind(rows, data.frame(
    fit = nm, seconds = r$seconds, target = cs$target,
    within_target = ok && r$seconds <= cs$target,
    evaluations = r$evaluations,
    seconds_per_evaluation = r$seconds / max(r$evaluations, 1),
    time_constant_seconds = b$seconds, ratio = r$seconds / b$seconds,
    converged = ok && r$fit$converged, load = r$load,
    note = if (ok) r$fit$message else conditionMessage(r$fit)))
}
print(format(beta_normal, digits = 3), row.names = FALSE)
print(format(rows, digits = 3), row.names = FALSE)
out <- Sys.getenv("BENCH_OUT_MODEL_FIT")
if (nzchar(out)) {
  utils::write.csv(rows, out, row.names = FALSE)
  utils::write.csv(beta_normal, sub("[.]csv$", "-beta-normal.csv", out),
                   row.names = FALSE)
}
