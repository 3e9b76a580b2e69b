# Density, distribution function, quantiles and log-likelihood of the
# diffusion model, on the compiled routines of the ddmdist library.

# The first argument recycled with the response and the parameters to a
# common length, as R's own d/p/q functions do (length 0 if any is empty);
# the compiled routines recycle the others.
ddm_args <- function(t, response, a, v, z, Ter, eta, sz, st, s, tname) {
  t <- check_numeric(t, tname, finite = FALSE)
  x <- response_selector(response)
  lens <- c(length(t), length(x), length(a), length(v), length(z),
            length(Ter), length(eta), length(sz), length(st), length(s))
  n <- if (min(lens) == 0L) 0L else max(lens)
  p <- check_params(n, a, v, z, Ter, eta, sz, st, s, recycle = FALSE)
  list(t = if (length(t) == n) t else rep_len(t, n), x = x, p = p)
}

# The registered routines of the ddmdist library, by name, filled when the
# package is loaded (with the default count of threads, and later the
# measured cost of threads, R/threads.R). (They live in a library whose
# name is not the package's, so calls go through this table rather than
# through the symbols as they stand.)
routines <- new.env(parent = emptyenv())
native <- function(name) routines[[name]]

.onLoad <- function(libname, pkgname) {
  ns <- asNamespace(pkgname)
  for (name in c("ddm_density", "ddm_cdf", "ddm_quantile", "ddm_loglik",
                "ddm_sample", "ddm_params_ok", "ddm_response", "ddm_fit_check",
                "ddm_fit_map", "ddm_fit_gradient", "ddm_thread_seconds",
                "ddm_tv_solve", "ddm_tv_values", "ddm_tv_walk"))
    assign(name, get(paste0("C_", name), envir = ns), envir = routines)
  limit <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  routines$default_threads <- if (nzchar(limit) && limit != "false") 2L
                              else 0L
}

flag_causes <- c(
  "the quadrature or the time table did not reach its accuracy",
  "values overflow: the parameters are out of the scale of doubles",
  "decision times too long to tabulate")

# Warns of what the compiled routines flagged (their values are NA); what
# names the values when they are not the result itself.
warn_flag <- function(flag, what = NULL) {
  if (!is.null(flag) && flag != 0L) {
    causes <- flag_causes[bitwAnd(flag, c(1L, 2L, 4L)) != 0L]
    warning(sprintf("%sNA where %s.",
                    if (is.null(what)) "" else paste(what, ""),
                    paste(causes, collapse = "; and ")),
            call. = FALSE)
  }
}

# Calls routine on the recycled arguments; keeps t's attributes when it
# already has the result's length (and the gradient's, when there is one).
ddm_call <- function(routine, t0, g, ...) {
  p <- g$p
  out <- .Call(routine, g$t, g$x, p$a, p$v, p$z, p$Ter, p$eta, p$sz, p$st,
               p$s, ..., threads_arg())
  if (!is.null(attr(out, "flag"))) {
    warn_flag(attr(out, "flag"))
    attr(out, "flag") <- NULL
  }
  if (!is.null(attributes(t0)) && length(t0) == length(out)) {
    keep <- attributes(out)[c("gradient", "gradient_flag")]
    attributes(out) <- c(attributes(t0), keep[!vapply(keep, is.null, NA)])
  }
  out
}

# The columns of the gradient of log densities.
gradient_names <- c("a", "v", "z", "Ter", "eta", "sz", "st")

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("'%s' must be TRUE or FALSE.", name), call. = FALSE)
}

# The gradient attribute of a compiled result, named, with warnings for its
# NA rows: those flagged and those of densities that are 0 (log density
# -Inf; rows of NA values have their own warning). logd NULL: the rows of
# distribution values, which are not NA where the value is 0.
take_gradient <- function(out, logd) {
  grad <- attr(out, "gradient")
  colnames(grad) <- gradient_names
  warn_flag(attr(out, "gradient_flag"), "the gradient is")
  if (!is.null(logd) && any(logd == -Inf, na.rm = TRUE))
    warning("the gradient is NA where the density is 0.", call. = FALSE)
  grad
}

dddm <- function(t, response = "upper", a, v, z = a / 2, Ter, eta = 0,
                 sz = 0, st = 0, s = 0.1, log = FALSE, gradient = FALSE) {
  check_flag(log, "log")
  check_flag(gradient, "gradient")
  if (gradient && !log)
    stop("the gradient is that of the log density: use log = TRUE.",
         call. = FALSE)
  g <- ddm_args(t, response, a, v, z, Ter, eta, sz, st, s, "t")
  out <- ddm_call(native("ddm_density"), t, g, log, gradient)
  if (gradient) {
    grad <- take_gradient(out, as.vector(out))
    attr(out, "gradient_flag") <- NULL
    attr(out, "gradient") <- grad
  }
  out
}

pddm <- function(t, response = "upper", a, v, z = a / 2, Ter, eta = 0,
                 sz = 0, st = 0, s = 0.1, gradient = FALSE,
                 lower.tail = TRUE, log.p = FALSE) {
  check_flag(gradient, "gradient")
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  if (gradient && (!lower.tail || log.p))
    stop("the gradient is that of the distribution function itself: use lower.tail = TRUE and log.p = FALSE.",
         call. = FALSE)
  g <- ddm_args(t, response, a, v, z, Ter, eta, sz, st, s, "t")
  if (!lower.tail) return(ddm_survival(t, g, log.p))
  out <- ddm_call(native("ddm_cdf"), t, g, gradient)
  if (gradient) {
    grad <- take_gradient(out, NULL)
    attr(out, "gradient_flag") <- NULL
    attr(out, "gradient") <- grad
  }
  if (log.p) out[] <- log(out)
  out
}

qddm <- function(p, response = "upper", a, v, z = a / 2, Ter, eta = 0,
                 sz = 0, st = 0, s = 0.1, lower.tail = TRUE, log.p = FALSE) {
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  g <- ddm_args(p, response, a, v, z, Ter, eta, sz, st, s, "p")
  if (any(if (log.p) g$t > 0 else g$t < 0 | g$t > 1, na.rm = TRUE))
    warning(if (log.p) "log probabilities above 0 give NaN."
            else "probabilities outside [0, 1] give NaN.", call. = FALSE)
  if (lower.tail) {
    if (log.p) g$t <- exp(g$t)
    return(ddm_call(native("ddm_quantile"), p, g))
  }
  n <- length(g$t)
  P <- as.vector(ddm_call(native("ddm_cdf"), rep(Inf, n),
                          list(t = rep(Inf, n), x = g$x, p = g$p), FALSE))
  lt <- if (log.p) g$t else log(g$t)
  lt[!is.na(lt) & (lt > 0 | is.nan(lt))] <- NaN
  out <- ddm_survival_quantile(lt, g, P)
  if (!is.null(attributes(p)) && length(p) == length(out))
    attributes(out) <- attributes(p)
  out
}

ddm_loglik <- function(t, response, a, v, z = a / 2, Ter, eta = 0, sz = 0,
                       st = 0, s = 0.1, gradient = FALSE, deadline = Inf,
                       model = NULL, ...) {
  check_flag(gradient, "gradient")
  if (!is.null(model)) {
    # The model's parameters: those of the arguments above that were given,
    # and the rest by name; tol is the solve's.
    args <- list(...)
    tol <- 1e-4
    if ("tol" %in% names(args)) {
      tol <- args$tol
      args$tol <- NULL
    }
    for (nm in c("a", "v", "z", "Ter", "eta", "sz", "st"))
      if (!eval(call("missing", as.name(nm)))) args[[nm]] <- get(nm)
    if (gradient)
      stop("the gradient is that of the time-constant model: with 'model', use gradient = FALSE.",
           call. = FALSE)
    return(model_loglik(t, response, model, args, s, check_tol(tol),
                        deadline))
  }
  if (...length())
    stop(sprintf("unused %s %s (parameters by name are those of a 'model').",
                 if (...length() == 1L) "argument" else "arguments",
                 paste(names(list(...)), collapse = ", ")), call. = FALSE)
  g <- ddm_args(t, response, a, v, z, Ter, eta, sz, st, s, "t")
  n <- length(g$t)
  # Trials censored by a (finite) deadline: no time, or a time after it.
  cens <- censored_trials(g$t, deadline, n)
  if (any(cens))
    return(censored_loglik(g, cens, rep_len(deadline, n), gradient))
  loglik <- native("ddm_loglik")
  out <- .Call(loglik, g$t, g$x, g$p$a, g$p$v, g$p$z,
               g$p$Ter, g$p$eta, g$p$sz, g$p$st, g$p$s, gradient,
               threads_arg())
  warn_flag(attr(out, "flag"))
  value <- as.vector(out)
  if (gradient)
    attr(value, "gradient") <- take_gradient(out, value)
  value
}
