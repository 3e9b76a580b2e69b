# Methods of a fit: print, summary and the usual accessors (predictions,
# fitted values, residuals and simulation: R/fit-predict.R).

print.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  print_design(x$layout, x$depends)
  cat("\nCoefficients (s = ", format(x$s), "):\n", sep = "")
  print(x$coefficients, digits = digits)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), " (df = ", x$df,
      ", nobs = ", x$nobs, ")\n", sep = "")
  if (!x$converged)
    cat("WARNING: the fit did not converge (", x$message,
        "; starts within 0.01 of the best: ",
        sum(x$starts - min(x$starts) < 0.01), ").\n", sep = "")
  print_fit_notes(x)
  invisible(x)
}

# How the parameters depend on the conditions and covariates, each
# formula's link (nothing for a fit without 'depends').
print_design <- function(lay, depends) {
  d <- design_lines(lay, depends)
  if (length(d))
    cat("\nParameters:\n", paste0("  ", d, "\n", collapse = ""), sep = "")
}

# What print and summary say of a fit's bounds, its censored trials and
# its log-likelihood.
print_fit_notes <- function(x) {
  if (!is.null(x$censored) && any(x$censored))
    cat("Censored by the deadline: ", sum(x$censored), " of ", x$nobs,
        " trials (their likelihood P(response, T > deadline), or P(T > deadline) without a response).\n",
        sep = "")
  if (is.na(x$loglik))
    cat("Log-likelihood NA: the likelihood of the trials is 0 at these G^2 estimates, whose non-decision range starts after the fastest times.\n")
  if (length(x$at_bound))
    cat("At the bound 0 (no standard error): ",
        paste(x$at_bound, collapse = ", "), "\n", sep = "")
  if (length(x$at_upper))
    cat("At the upper limit (no standard error): ",
        paste(x$at_upper, collapse = ", "),
        " (sz at 2 min(z, a - z), st at 2 Ter, the contaminant share at its upper bound)\n",
        sep = "")
  if (length(x$near_bound))
    cat("Within two standard errors of a bound (for Ter and st: Ter - st/2 near the fastest time): ",
        paste(x$near_bound, collapse = ", "), "\n", sep = "")
  if (length(x$unreliable))
    cat("Wald intervals unreliable (near a bound, a nearly singular information, a width at its limit or a cusp at a response time): ",
        paste(x$unreliable, collapse = ", "),
        if (isTRUE(x$converged)) "; confint() gives them profile intervals"
        else "; the fit is no maximum, so no interval holds", "\n",
        sep = "")
}

coef.ddm_fit <- function(object, ...) object$coefficients

vcov.ddm_fit <- function(object, ...) object$vcov

nobs.ddm_fit <- function(object, ...) object$nobs

logLik.ddm_fit <- function(object, ...)
  structure(object$loglik, df = object$df, nobs = object$nobs,
            class = "logLik")

summary.ddm_fit <- function(object, ...) {
  cf <- coef(object)
  se <- sqrt(diag(vcov(object)))
  tab <- cbind(Estimate = cf, `Std. Error` = se, `z value` = cf / se)
  structure(list(coefficients = tab, loglik = object$loglik,
                 aic = stats::AIC(object), bic = stats::BIC(object),
                 nobs = object$nobs, df = object$df,
                 converged = object$converged, message = object$message,
                 method = object$method, g2 = object$g2,
                 g2_df = object$g2_df, at_bound = object$at_bound,
                 at_upper = object$at_upper, near_bound = object$near_bound,
                 unreliable = object$unreliable,
                 s = object$s, call = object$call, layout = object$layout,
                 depends = object$depends),
            class = "summary.ddm_fit")
}

print.summary.ddm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                  ...) {
  cat("Diffusion model fit by ", if (x$method == "ml") "maximum likelihood"
      else "G^2 over quantile bins", "\n", sep = "")
  if (!is.null(x$call))
    cat("\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  print_design(x$layout, x$depends)
  cat("\nCoefficients (s = ", format(x$s), "; standard errors from the ",
      if (x$method == "ml") "observed information"
      else "information of the binned data", "):\n", sep = "")
  stats::printCoefmat(x$coefficients, digits = digits, has.Pvalue = FALSE)
  cat("\nLog-likelihood: ", format(x$loglik, digits = 8), "  AIC: ",
      format(x$aic, digits = 8), "  BIC: ", format(x$bic, digits = 8), "\n",
      sep = "")
  cat("Number of trials: ", x$nobs, "  free parameters: ", x$df, "\n",
      sep = "")
  if (x$method == "g2") {
    if (x$g2_df > 0)
      cat("G^2: ", format(x$g2, digits = 6), " on ", x$g2_df, " df, p = ",
          format(stats::pchisq(x$g2, x$g2_df, lower.tail = FALSE), digits = 4),
          "\n", sep = "")
    else
      cat("G^2: ", format(x$g2, digits = 6), " on ", x$g2_df,
          " df: no test (no fewer free parameters than free bin counts)\n",
          sep = "")
  }
  cat("Convergence: ", if (x$converged) "yes" else
      paste("NO -", x$message), "\n", sep = "")
  print_fit_notes(x)
  invisible(x)
}

# -2 log-likelihood ("ml"); for "g2" the G^2 of the binned data, the
# deviance its analysis of deviance compares.
deviance.ddm_fit <- function(object, ...) {
  no_dots("deviance", ...)
  if (object$method == "g2") object$g2 else -2 * object$loglik
}

# The trials less the free parameters ("ml"); for "g2" the free bin
# counts less the free parameters, the degrees of freedom of its G^2.
df.residual.ddm_fit <- function(object, ...) {
  no_dots("df.residual", ...)
  if (object$method == "g2") object$g2_df else object$nobs - object$df
}

# The dependence of each parameter on the data: a named list of one-sided
# formulas, ~ 1 for a free parameter the same in every trial, the
# condition columns as ~ their interaction (a level per cell), and a
# formula of 'depends' as given; parameters held fixed are absent.
formula.ddm_fit <- function(x, ...) {
  no_dots("formula", ...)
  out <- list()
  for (p in names(x$layout)) {
    if (!isTRUE(x$layout[[p]]$free)) next
    d <- x$depends[[p]]
    out[[p]] <- if (inherits(d, "formula")) d
                else if (length(d))
                  stats::as.formula(paste("~", paste(d, collapse = ":")),
                                    env = parent.frame())
                else stats::as.formula("~ 1", env = parent.frame())
  }
  out
}

# The columns of the data that the fit used: times, responses, the
# condition and covariate columns, a deadline column.
model.frame.ddm_fit <- function(formula, ...) {
  no_dots("model.frame", ...)
  cols <- c(formula$columns[["rt"]], formula$columns[["response"]],
            depends_columns(formula$depends),
            if (is.character(formula$deadline)) formula$deadline)
  formula$data[unique(cols)]
}

# Stops where a method is given arguments it does not know (what ...
# holds), naming them.
no_dots <- function(fun, ...) {
  n <- ...length()
  if (!n) return(invisible(NULL))
  nm <- ...names()
  if (is.null(nm)) nm <- rep("", n)
  nm[is.na(nm)] <- ""
  shown <- ifelse(nzchar(nm), sprintf("'%s'", nm), "an unnamed one")
  stop(sprintf("unknown argument%s to %s(): %s.", if (n > 1L) "s" else "",
               fun, paste(unique(shown), collapse = ", ")), call. = FALSE)
}

# A fit has a design per parameter, not one model matrix: an error that
# says where the designs are.
model.matrix.ddm_fit <- function(object, ...)
  stop("a diffusion model fit has no single model matrix: each parameter has its own design (formula() lists them, predict(type = \"parameters\") gives their values).",
       call. = FALSE)
